/*
 * Finds the PNG image behind a page of an icon or cursor file and decodes it. The two find
 * functions share findHeader, which reads the directory, clamps the page number and lets
 * inspectPage classify the page; findPngPage then loads the bytes that decodePngPage needs. Page
 * numbers count from 1, and offsets and sizes taken from the directory are compared with the file
 * size before a whole image is read. Messages gain the file's path in the find functions, not in
 * the helpers below them.
 */
#include "png_pages.h"

#include <algorithm>

#include "convert_load.h"
#include "input_file.h"
#include "standin/png_io.h"

namespace {

std::string pageText(int32_t page) { return "page " + std::to_string(page); }

// The entry's image lies inside the file (64-bit sums: offset and size are 32-bit each).
bool entryInsideFile(const IconEntry& entry, uint64_t fileSize) {
  return uint64_t{entry.imageOffset} + uint64_t{entry.imageSize} <= fileSize;
}

std::string pastTheEnd(int32_t page, const IconEntry& entry, uint64_t fileSize) {
  return pageText(page) + ": its PNG image of " + std::to_string(entry.imageSize) + " bytes at offset " +
         std::to_string(entry.imageOffset) + " runs past the end of the file (" + std::to_string(fileSize) +
         " bytes)";
}

// The directory of `in` and its page `pageAsked` as a PNG with its header; No
// when there is none. `directory` is read for findPngPage's bytes.
PngPageFound findHeader(const InputFile& in, int32_t pageAsked, IconDirectoryListing& directory,
                        PngPage& page, std::string& message) {
  std::string error;
  // A file whose directory the tool can't read is left to the filter, whose answer then says why.
  if (readIconDirectory(in, directory, error) != DirectoryRead::Read) return PngPageFound::No;
  // The clamped number is stored in the page, and everything after this uses it instead of
  // pageAsked.
  page.page = clampedPage(pageAsked, directory.entries.size());
  page.format = formatOfDirectory(directory);
  switch (inspectPage(in, directory, page.page, page.header, error)) {
    // `page` already has its number and format here, so its contents mean something only when the
    // answer is Yes.
    case PageStorage::Bitmap: return PngPageFound::No;
    case PageStorage::Damaged: message = in.path() + ": " + error; return PngPageFound::Damaged;
    case PageStorage::Png: break;
  }
  return PngPageFound::Yes;
}

}  // namespace

// Tests the signature before the bounds, so a page that runs past the end is Damaged only if it
// starts as a PNG; a cut-off bitmap stays Bitmap. `error` is set only for Damaged.
PageStorage inspectPage(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                        PngHeader& header, std::string& error) {
  // Page 0 or one past the count makes at() throw, so callers clamp or check the number first.
  const IconEntry& entry = listing.entries.at(static_cast<size_t>(page - 1));
  uint8_t head[standin::PNG_HEADER_BYTES] = {};
  const size_t wanted = std::min<size_t>(sizeof head, entry.imageSize);
  // An offset at or past the end gives 0 instead of wrapping round in unsigned arithmetic.
  const uint64_t available =
      listing.fileSize > entry.imageOffset ? listing.fileSize - entry.imageOffset : uint64_t{0};
  // Takes the smallest of the header buffer, the entry's size and what the file still holds. With
  // a 100-byte file and an image at offset 95, at most 5 bytes are read, fewer than the 8 of a PNG
  // signature, so the page is a Bitmap.
  const size_t got = static_cast<size_t>(std::min<uint64_t>(wanted, available));
  if (got < standin::PNG_SIGNATURE_BYTES || !input.readExactly(entry.imageOffset, head, got) ||
      !standin::startsWithPngSignature({head, got})) {
    return PageStorage::Bitmap;
  }
  if (!entryInsideFile(entry, listing.fileSize)) {
    error = pastTheEnd(page, entry, listing.fileSize);
    return PageStorage::Damaged;
  }
  std::string why;
  // `got` may be less than a full header; the span passes that length on, so the unread zeros in
  // `head` are not taken for file content.
  if (!standin::readPngHeader({head, got}, header, why)) {
    error = pageText(page) + ": " + why;
    return PageStorage::Damaged;
  }
  return PageStorage::Png;
}

// Does not look at what the image is; the bounds check must precede the allocation, because the
// entry's size is an unchecked 32-bit number from the file.
bool readPageBytes(const InputFile& input, const IconDirectoryListing& listing, int32_t page,
                   std::vector<uint8_t>& bytes, std::string& error) {
  const IconEntry& entry = listing.entries.at(static_cast<size_t>(page - 1));
  if (!entryInsideFile(entry, listing.fileSize)) {
    error = pastTheEnd(page, entry, listing.fileSize);
    return false;
  }
  // Bounded by the file's own size, checked above.
  bytes.assign(entry.imageSize, 0);
  if (!input.readExactly(entry.imageOffset, bytes.data(), bytes.size())) {
    error = pageText(page) + ": its image can't be read";
    return false;
  }
  return true;
}

// The directory is dropped on return and page.bytes is left alone, so a page found this way can't
// be passed to decodePngPage.
PngPageFound findPngPageHeader(const InputFile& in, int32_t pageAsked, PngPage& page, std::string& message) {
  IconDirectoryListing directory;
  return findHeader(in, pageAsked, directory, page, message);
}

PngPageFound findPngPage(const InputFile& in, int32_t pageAsked, PngPage& page, std::string& message) {
  IconDirectoryListing directory;
  const PngPageFound found = findHeader(in, pageAsked, directory, page, message);
  if (found != PngPageFound::Yes) return found;
  std::string error;
  if (!readPageBytes(in, directory, page.page, page.bytes, error)) {
    message = in.path() + ": " + error;
    return PngPageFound::Damaged;
  }
  return PngPageFound::Yes;
}

PngPageDecode decodePngPage(const PngPage& page, const std::string& name, uint64_t maxPixels,
                            BitmapDescriptor& bitmap, std::string& message) {
  std::string limit;
  // The size comes from the header already read, so an oversized picture is refused before any
  // decoding; the reader gets the same limit again for its own check.
  if (!checkPixelLimit(page.header.width, page.header.height, maxPixels, limit)) {
    message = name + ": " + limit;
    return PngPageDecode::TooLarge;
  }
  const int32_t read =
      standin::readPngBytes(page.bytes.data(), page.bytes.size(), name, bitmap, &message, maxPixels);
  if (read == standin::PNG_OK) return PngPageDecode::Decoded;
  // A missing PNG reader is kept apart from bad data; every other error code counts as Damaged.
  return read == standin::PNG_E_UNAVAILABLE ? PngPageDecode::Unavailable : PngPageDecode::Damaged;
}
