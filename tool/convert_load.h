// Loading an image into a target bitmap, as a kernel does before it converts
// or shows one: a file of the family through fltInfo and fltLoad, a PNG
// through the kernel's PNG reader. Shared by the commands that read images.
#pragma once

#include <cstdint>
#include <string>

#include "interface/records.h"
#include "standin/host_bitmaps.h"
#include "standin/row_placement.h"

class FilterLibrary;
class InputFile;

// The tool refuses images with more pixels than this unless told otherwise.
inline constexpr uint64_t DEFAULT_MAX_PIXELS = uint64_t{1} << 28;

struct ImageLoadOptions {
  int32_t page = 0;  // icon or cursor image, counted from 1; 0 takes the first
  uint64_t maxPixels = DEFAULT_MAX_PIXELS;
  int32_t readBufferSize = standin::DEFAULT_READ_BUFFER_SIZE;
  // A paletted image of at most this many bits per pixel (1 to 8) is loaded at
  // its own depth with its own palette, so that a save to a paletted format of
  // that depth or more keeps every palette entry and every pixel's index. 0:
  // every image is loaded into a 32-bit target.
  int32_t keepPaletteUpTo = 0;
  // A PNG input that cannot be transparent may be held at 24 bits, its own
  // depth, instead of 32 (for a save to a bitmap format).
  bool opaquePngAt24 = false;
};

// How a load ended, with the exit status the tool gives for it.
enum class LoadOutcome {
  Loaded,        // the filter answered 1: the target holds the image
  FilterFailed,  // fltInfo or fltLoad answered a failure code (exit status 1)
  TooLarge,      // above the pixel limit, refused before any bitmap was made (exit status 1)
  NotLoadable,   // the file cannot be opened, or no target can be made (exit status 2)
};

struct LoadedImage {
  standin::OwnedBitmap
      target;  // 32 bits per pixel (blue, green, red, alpha), or the file's own paletted depth
  ImageFileInfo info{};
  FileOptions options{};
  int32_t result = 0;  // the failing fltInfo or fltLoad answer, or 1
};

// False, with a message, when width x height is above the limit or describes no image.
bool checkPixelLimit(int64_t width, int64_t height, uint64_t maxPixels, std::string& message);

// Describes `input` with fltInfo, makes a 32-bit target of its size (or one of
// the file's own depth, see keepPaletteUpTo) and loads it with fltLoad, rows
// placed by the stand-in kernel; the kernel's opens of its name use the open
// input. `message` says why when the outcome is not Loaded.
LoadOutcome loadIntoTarget(const FilterLibrary& filter, const InputFile& input,
                           const ImageLoadOptions& options, LoadedImage& image, std::string& message);

// True when the file starts with the PNG signature.
bool isPngFile(const InputFile& input);
bool isPngFile(const std::string& path);

// Loads IN into a 32-bit source bitmap: a PNG through the kernel's PNG reader
// (its depth counts as 32 with transparency, else 24), any other file through
// fltInfo and fltLoad. `sourceDepth` gets the depth the image had.
LoadOutcome loadSourceImage(const FilterLibrary& filter, const InputFile& input,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message);
// The same, opening `path` first.
LoadOutcome loadSourceImage(const FilterLibrary& filter, const std::string& path,
                            const ImageLoadOptions& options, LoadedImage& image, int32_t& sourceDepth,
                            std::string& message);

// Picture row y (0 = top) of the loaded target: width pixels of blue, green, red, alpha.
const uint8_t* pictureRow(const LoadedImage& image, int32_t y);
