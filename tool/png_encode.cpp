/*
 * Turns a picture into PNG bytes held in memory, and holds the two whole-file helpers that reading
 * and patching an icon file also use. The PNG writer works on a path, so encodePng converts the
 * picture to a bitmap, writes it to a scratch file and takes the bytes from there with
 * readFileBytes. The helpers report failure by a false result and a message that starts with the
 * path.
 */
#include "png_encode.h"

#include <cstdio>
#include <new>
#include <system_error>

#include "staged_file.h"
#include "standin/file_names.h"
#include "standin/png_io.h"

// Through standin::openUtf8File, so that a staged file the thread offers is read and written as it is open.
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* in = standin::openUtf8File(path, "rb");
  if (in == nullptr) {
    error = path + ": can't be read";
    return false;
  }
  // The size is found by seeking to the end; -1 marks a failed seek or ftell, and the file must be
  // rewound before reading.
  bool read = std::fseek(in, 0, SEEK_END) == 0;
  const long size = read ? std::ftell(in) : -1;
  read = size >= 0 && std::fseek(in, 0, SEEK_SET) == 0;
  if (read) {
    try {
      bytes.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
      // This return skips the fclose below, so the file is closed here.
      std::fclose(in);
      error = path + ": too large to read (" + std::to_string(size) + " bytes)";
      return false;
    }
    // A short read is a failure, while an empty file succeeds with no bytes.
    read = std::fread(bytes.data(), 1, bytes.size(), in) == bytes.size();
  }
  std::fclose(in);
  if (!read) error = path + ": can't be read";
  return read;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::FILE* out = standin::openUtf8File(path, "wb");
  bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
  // fwrite.
  if (out != nullptr && std::fclose(out) != 0) written = false;
  if (!written) error = path + ": can't be written";
  return written;
}

bool encodePng(const RgbaPicture& picture, const std::string& besidePath, std::vector<uint8_t>& bytes,
               std::string& error) {
  standin::OwnedBitmap bitmap;
  if (!bitmapFromPicture(picture, bitmap)) {
    error = "no bitmap of " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
            " pixels could be made";
    return false;
  }
  // Never committed: the destructor removes it.
  const StagedFile scratch(besidePath);
  if (!scratch.created(error)) return false;
  const standin::OfferedOpenFile offer = scratch.offerToKernel();
  std::string pngError;
  // RGBA even when opaque: some readers of icons (Wine) swap red and blue in an RGB page.
  if (standin::writePng(scratch.path(), bitmap.descriptor, &pngError, standin::PngChannels::Rgba) !=
      standin::PNG_OK) {
    error = pngError.empty() ? "the PNG could not be written" : pngError;
    return false;
  }
  return readFileBytes(scratch.path(), bytes, error);
}
