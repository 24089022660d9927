// The tool's PNG path: any PNG read by the tool's picture reader (libpng,
// under a pixel limit), then saved through the filter with the kernel's own
// save callbacks, as dibtool converts it, in one of every kind and depth the
// save driver takes; now and then a kernel call fails. A saved file is then
// described: it must say what was saved.
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_host.h"
#include "fuzz_params.h"
#include "fuzz_targets.h"
#include "interface/dibflt.h"
#include "kernel/services.h"
#include "standin/host.h"
#include "standin/png_header.h"
#include "standin/png_io.h"
#include "testkit/png_bytes.h"

namespace {

struct SaveChoice {
  int32_t format;
  int32_t bits;
};
// Every format and depth fltSave takes, and a few it refuses.
constexpr SaveChoice SAVE_CHOICES[] = {
    {FORMAT_WIN_BMP, 1},     {FORMAT_WIN_BMP, 4},      {FORMAT_WIN_BMP, 8},     {FORMAT_WIN_BMP, 16},
    {FORMAT_WIN_BMP, 24},    {FORMAT_WIN_BMP, 32},     {FORMAT_WIN_BMP_RLE, 4}, {FORMAT_WIN_BMP_RLE, 8},
    {FORMAT_WIN_BMP_RLE, 1}, {FORMAT_WIN_BMP_RLE, 24}, {FORMAT_OS2_V1, 1},      {FORMAT_OS2_V1, 4},
    {FORMAT_OS2_V1, 8},      {FORMAT_OS2_V1, 24},      {FORMAT_OS2_V2, 1},      {FORMAT_OS2_V2, 4},
    {FORMAT_OS2_V2, 8},      {FORMAT_OS2_V2, 24},      {FORMAT_ICON, 1},        {FORMAT_ICON, 4},
    {FORMAT_ICON, 8},        {FORMAT_ICON, 24},        {FORMAT_CURSOR, 1},      {FORMAT_CURSOR, 4},
    {FORMAT_CURSOR, 8},      {FORMAT_CURSOR, 24},      {FORMAT_ICON, 32},       {FORMAT_OS2_V1, 16},
    {FORMAT_WIN_BMP, 2},
};

// Pixel limits the reader is given; the tool's own is far larger, but the
// limit is the same test at any size.
constexpr uint64_t PIXEL_LIMITS[] = {uint64_t{1} << 12, uint64_t{1} << 14, uint64_t{1} << 16, 300};

// Makes a mutated PNG pass the checksums, so that its pixels reach the
// decoder and the save instead of stopping at the first one: the CRC of every
// chunk, and the Adler-32 of a zlib stream of stored blocks in one IDAT chunk.
void fixChecksums(std::vector<uint8_t>& png) {
  size_t at = sizeof pngbytes::SIGNATURE;
  while (at + 12 <= png.size()) {
    const uint32_t length = pngbytes::readBigEndian32(&png[at]);
    if (length > png.size() - at - 12) break;
    uint8_t* data = &png[at + 8];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0 && length >= 6 && (data[0] & 0x0F) == 8) {
      uint32_t a = 1;
      uint32_t b = 0;
      size_t block = 2;
      bool last = false;
      while (!last && block + 5 <= length - 4) {
        last = (data[block] & 1) != 0;
        if ((data[block] & 6) != 0) break;  // a compressed block: its sum stays as it is
        const size_t stored = static_cast<size_t>(data[block + 1] | (data[block + 2] << 8));
        if (block + 5 + stored > length - 4) break;
        for (size_t i = 0; i < stored; ++i) {
          a = (a + data[block + 5 + i]) % 65521;
          b = (b + a) % 65521;
        }
        block += 5 + stored;
        if (last) pngbytes::writeBigEndian32(&data[block], (b << 16) | a);
      }
    }
    pngbytes::writeBigEndian32(&png[at + 8 + length], pngbytes::crc32Of(&png[at + 4], length + 4));
    at += 12 + length;
  }
}

bool isSaveResult(int32_t result) {
  switch (result) {
    case FLT_OK:
    case FLT_E_MEMORY:
    case FLT_E_SEEK:
    case FLT_E_WRITE:
    case FLT_E_READ:
    case FLT_E_FORMAT:
    case FLT_E_ICON_SIZE:
    case FLT_E_NULL:
    case FLT_E_OPEN_WRITE:
    case FLT_E_BITS: return true;
    default: return false;
  }
}

// What fltSave must answer without a fault: the depth and size rules of the format.
int32_t expectedSave(const SaveChoice& choice, int32_t width, int32_t height) {
  const bool deep = choice.bits == 16 || choice.bits == 32;
  const bool known = choice.bits == 1 || choice.bits == 4 || choice.bits == 8 || choice.bits == 24 || deep;
  if (!known || (deep && choice.format != FORMAT_WIN_BMP)) return FLT_E_BITS;
  const bool icon = choice.format == FORMAT_ICON || choice.format == FORMAT_CURSOR;
  if (icon && (width > 255 || height > 255)) return FLT_E_ICON_SIZE;
  if (choice.format == FORMAT_OS2_V1 && (width > 65535 || height > 65535)) return FLT_E_ICON_SIZE;
  return FLT_OK;
}

// The format a saved file describes itself as: 84 below 4 bits or above 8 is written plain.
int32_t savedFormat(const SaveChoice& choice) {
  if (choice.format == FORMAT_WIN_BMP_RLE && choice.bits != 4 && choice.bits != 8) return FORMAT_WIN_BMP;
  return choice.format;
}

const char* describeSaved(const std::string& name, const SaveChoice& choice, const BitmapDescriptor& source) {
  ImageFileInfo info{};
  int32_t described = 0;
  if (!fuzzhost::describeFile(name, 1, &info, &described)) return "the kernel could not open the saved file";
  if (described != FLT_OK) return "fltInfo refused a file that fltSave wrote";
  if (info.width != source.width || info.height != source.height) return "a saved file has another size";
  if (info.bitsPerPixel != choice.bits) return "a saved file has another depth";
  if (info.format != savedFormat(choice)) return "a saved file describes itself as another format";
  return nullptr;
}

}  // namespace

const char* fuzzPng(const uint8_t* data, size_t size) {
  if (!standin::pngAvailable()) return nullptr;  // a build without libpng reads no PNG
  fuzzhost::ParamReader reader(data, size);
  const fuzzparams::PngParams params = fuzzparams::PngParams::decode(reader);
  const SaveChoice choice = SAVE_CHOICES[params.save % std::size(SAVE_CHOICES)];
  const uint64_t limit = PIXEL_LIMITS[params.limit & 3];
  std::vector<uint8_t> png(reader.rest(), reader.rest() + reader.restSize());
  if ((params.limit & fuzzparams::PngParams::FLAG_FIX_CHECKSUMS) != 0) fixChecksums(png);
  // The reader opens the file itself, as the tool does: it is on disk.
  const std::string picture = fuzzhost::scratchPath("picture.png");
  if (!fuzzhost::writeDiskFile(picture, png.data(), png.size())) return nullptr;

  fuzzhost::Run run;
  standin::OwnedBitmap source;
  const int32_t read = standin::readPng(picture, source.descriptor, nullptr, limit);
  // The start every PNG has, by the rule the reader itself holds files to.
  standin::PngHeader header;
  std::string why;
  const bool declared = standin::readPngHeader(png, header, why);
  const uint64_t width = header.width;
  const uint64_t height = header.height;
  if (read != standin::PNG_OK) {
    if (read != standin::PNG_E_MEMORY && read != standin::PNG_E_FORMAT)
      return "readPng gave a code it never gives";
    return run.leftovers();  // a refused picture holds nothing
  }
  if (!declared) return "readPng read a file that does not start as a PNG";
  if (width * height > limit) return "readPng read a picture above the pixel limit";
  if (static_cast<uint64_t>(source.descriptor.width) != width ||
      static_cast<uint64_t>(source.descriptor.height) != height || source.descriptor.bitsPerPixel != 32) {
    return "readPng made a bitmap of another size or depth";
  }

  const std::string saved = "png-saved.bin";
  fuzzhost::removeMemoryFile(saved);
  fuzzhost::putMemoryFile(saved, nullptr, 0);
  standin::SavePreparation preparation;
  FileOptions options{};
  options.page = 1;
  SaveRequest request = standin::saveRequestThroughCallbacks(saved.c_str(), &source.descriptor, choice.bits,
                                                             choice.format, preparation, &options);

  standin::Fault fault;
  const bool faulted = fuzzhost::drawFault(params.faultSelector, params.faultNth, &fault);
  fuzzhost::resetControls();
  if (faulted) standin::injectFault(fault);
  const int32_t result = fltSave(&request);
  fuzzhost::resetControls();

  if (result > FLT_OK) return "fltSave gave a positive code other than 1";
  if (!faulted && !isSaveResult(result)) return "fltSave gave a code it never gives";
  if (!faulted && result != expectedSave(choice, source.descriptor.width, source.descriptor.height)) {
    return "fltSave refused a picture its format takes, or took one it does not";
  }
  if (!faulted && result == FLT_OK) {
    if (const char* broken = describeSaved(saved, choice, source.descriptor)) return broken;
  }
  fuzzhost::removeMemoryFile(saved);
  standin::releaseBitmap(source.descriptor);
  return run.leftovers();
}
