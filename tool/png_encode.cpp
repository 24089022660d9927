#include "png_encode.h"

#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "staged_file.h"
#include "standin/file_names.h"
#include "standin/png_io.h"

bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(standin::pathFromUtf8(path), failed);
  if (failed) {
    error = path + ": " + failed.message();
    return false;
  }
  try {
    bytes.assign(static_cast<size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    error = path + ": too large to read (" + std::to_string(size) + " bytes)";
    return false;
  }
  std::ifstream in(standin::pathFromUtf8(path), std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in || static_cast<uintmax_t>(in.gcount()) != size) {
    error = path + ": can't be read";
    return false;
  }
  return true;
}

bool writeFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream out(standin::pathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = path + ": can't be written";
    return false;
  }
  return true;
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
  std::string pngError;
  // RGBA even when opaque: some readers of icons (Wine) swap red and blue in an RGB page.
  if (standin::writePng(scratch.path(), bitmap.descriptor, &pngError, standin::PngChannels::Rgba) !=
      standin::PNG_OK) {
    error = pngError.empty() ? "the PNG could not be written" : pngError;
    return false;
  }
  return readFileBytes(scratch.path(), bytes, error);
}
