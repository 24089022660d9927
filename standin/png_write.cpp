// PNG writing for the hosts: the form chosen from a survey of the pixels, the
// rows pushed in picture order into the parallel sink.
#include "png_write.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "file_names.h"
#include "host.h"
#include "kernel_internal.h"
#include "pixel_codec.h"
#include "png_form.h"
#include "png_sink.h"

namespace standin {
namespace {

using detail::PngForm;
using detail::PngSink;
using detail::PngSource;
using detail::PngSurvey;

void say(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
}

// A file opened for writing, closed on every path; closing reports a failed flush.
struct OutputFile {
  std::FILE* file = nullptr;
  explicit OutputFile(const std::string& path) : file(openUtf8File(path, "wb")) {}
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file != nullptr) std::fclose(file);
  }
  // Needs an open file. Clearing the pointer afterwards keeps the destructor from closing the same
  // stream a second time.
  bool close() {
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return closed;
  }
};

// `bits` is the depth of the rows that will be pushed, which can differ from the bitmap's own:
// writePng merges a mask into 32-bit rows.
void fillSource(PngSource& source, int32_t width, int32_t bits, const BitmapDescriptor& bitmap) {
  source.width = width;
  source.bitsPerPixel = bits;
  detail::BitmapState state;
  if (detail::readBitmapState(&bitmap, state)) {
    detail::buildLookup(state, source.lookup);
  } else {
    std::fill(std::begin(source.lookup), std::end(source.lookup), detail::OPAQUE_ALPHA);
  }
}

// Runs the sink in the order it needs: begin, then the rows through `pushAll`, then finish, each
// step skipped once one has failed. Rows pushed as staying valid must live until finish returns,
// which both callers ensure by keeping their memory beyond this call.
int32_t writeRows(const std::string& path, int32_t width, int32_t height, const PngForm& form,
                  const PngSource& source, unsigned threads, std::string* error,
                  const std::function<int32_t(PngSink&)>& pushAll) {
  OutputFile out(path);
  if (out.file == nullptr) {
    say(error, "can't write " + path);
    return PNG_E_OPEN_WRITE;
  }
  // Declared after `out`, so that if an exception unwinds this function the sink is destroyed
  // while its file is still open.
  PngSink sink;
  int32_t result = sink.begin(out.file, width, height, form, source, std::max(1u, threads));
  if (result == PNG_OK) result = pushAll(sink);
  if (result == PNG_OK) result = sink.finish();
  // The last bytes may still sit in the stdio buffer, so a write can fail as late as here, even
  // after finish has succeeded.
  const bool closed = out.close();
  // A failure of the rows' source has said why; the sink's own are said here.
  if (result != PNG_OK && !sink.error().empty()) say(error, "can't write " + path + ": " + sink.error());
  if (result != PNG_OK) return result;
  if (!closed) {
    say(error, "can't write " + path);
    return PNG_E_OPEN_WRITE;
  }
  return PNG_OK;
}

}  // namespace

int32_t writePng(const std::string& path, const BitmapDescriptor& bitmap, std::string* error,
                 PngChannels channels, unsigned threads) {
  detail::BitmapState state;
  if (!detail::readBitmapState(&bitmap, state) || state.pixels == nullptr ||
      !detail::supportedDepth(bitmap.bitsPerPixel) || bitmap.width <= 0 || bitmap.height <= 0) {
    say(error, "no bitmap to write");
    return PNG_E_FORMAT;
  }
  PngSource source;
  // Entry y points at picture row y, counted from the top, whatever order the bitmap stores its
  // rows in.
  std::vector<const uint8_t*> rows(static_cast<size_t>(bitmap.height));
  std::vector<uint8_t> masked;
  try {
    if (state.mask == nullptr) {
      fillSource(source, bitmap.width, bitmap.bitsPerPixel, bitmap);
      for (int32_t y = 0; y < bitmap.height; ++y)
        rows[static_cast<size_t>(y)] = bitmapRow(bitmap, storageRowOf(bitmap, y));
    } else {
      // An icon's mask makes pixels transparent: its rows become 32-bit ones with alpha.
      fillSource(source, bitmap.width, 32, bitmap);
      uint32_t lookup[256];
      detail::buildLookup(state, lookup);
      const size_t rowBytes = 4 * static_cast<size_t>(bitmap.width);
      // Sized once, before the loop takes pointers into it, as a later resize could move the rows.
      // A 16 × 16 icon needs 64 × 16 = 1024 bytes.
      masked.resize(rowBytes * static_cast<size_t>(bitmap.height));
      for (int32_t y = 0; y < bitmap.height; ++y) {
        const int32_t stored = storageRowOf(bitmap, y);
        const uint8_t* row = bitmapRow(bitmap, stored);
        uint8_t* out = masked.data() + rowBytes * static_cast<size_t>(y);
        for (int32_t x = 0; x < bitmap.width; ++x) {
          uint32_t colour = detail::colourAt(row, x, bitmap.bitsPerPixel, lookup);
          // 32-bit pixels bring their own alpha; shallower ones get full alpha here. A masked
          // pixel then loses its alpha but keeps its colour: 0xFF112233 becomes 0x00112233.
          if (bitmap.bitsPerPixel != 32) colour |= detail::OPAQUE_ALPHA;
          if (maskedPixel(bitmap, x, stored)) colour &= 0xFFFFFFu;
          detail::store32(out + 4 * x, colour);
        }
        rows[static_cast<size_t>(y)] = out;
      }
    }
    PngSurvey survey(source);
    for (const uint8_t* row : rows) {
      survey.addRow(row);
      if (survey.settled()) break;
    }
    PngForm form = detail::choosePngForm(survey, source);
    if (channels == PngChannels::Rgba) {
      // Starts again from a default form, so that nothing the survey chose is carried into the
      // RGBA file.
      form = PngForm{};
      form.colourType = detail::PNG_RGBA;
    }
    // The rows lie in the caller's bitmap or in `masked`, both alive until writeRows has finished
    // the sink, so the sink may read them in place.
    return writeRows(path, bitmap.width, bitmap.height, form, source, threads, error,
                     [&](PngSink& sink) -> int32_t { return sink.pushRows(rows, true); });
  } catch (const std::bad_alloc&) {
    say(error, "out of memory");
    return PNG_E_MEMORY;
  }
}

int32_t writePngFromBands(const std::string& path, const BandSource& band, std::string* error,
                          unsigned threads) {
  const uint32_t rowBytes = storedRowBytes(band.bitsPerPixel, band.width);
  if (band.width <= 0 || band.height <= 0 || rowBytes == 0 || band.readBand == nullptr) {
    say(error, "no picture to write");
    return PNG_E_FORMAT;
  }
  const int32_t bandRows = bandRowsOf(band, rowBytes);
  // One band holds the whole picture: read once, it stays valid until the end.
  const bool held = bandRows == band.height;
  OwnedBitmap bitmap;
  int32_t bitmapRows = 0;
  std::string why;
  // Reads rows [top, top + count) into `bitmap`, made anew when the count changes.
  auto read = [&](int32_t top, int32_t count) -> int32_t {
    // Bands of equal height share one bitmap. With 250 rows in bands of 100 the counts are 100,
    // 100 and 50, so it is made anew for the last band, and again if the second pass goes back to
    // the top.
    if (bitmapRows != count) {
      releaseBitmap(bitmap.descriptor);
      // Zeroed before the attempt, so that a failed make is not mistaken for a usable bitmap by a
      // later read.
      bitmapRows = 0;
      if (bitmap.make(band.width, count, band.bitsPerPixel) != KRN_OK) {
        why = "out of memory for a band of " + std::to_string(count) + " rows";
        return PNG_E_MEMORY;
      }
      bitmapRows = count;
    }
    return band.readBand(band.context, top, count, bitmap.descriptor, why);
  };
  // Must run after each read, because a remade bitmap may have its rows at new addresses.
  auto rowsOf = [&](std::vector<const uint8_t*>& rows, int32_t count) {
    rows.resize(static_cast<size_t>(count));
    for (int32_t y = 0; y < count; ++y)
      rows[static_cast<size_t>(y)] = bitmapRow(bitmap.descriptor, storageRowOf(bitmap.descriptor, y));
  };
  auto failed = [&](int32_t code) -> int32_t {
    say(error, why.empty() ? "the picture could not be read" : why);
    return code;
  };
  try {
    // First pass: the form. The lookup comes from the first band's palette.
    PngSource source;
    std::vector<const uint8_t*> rows;
    bool haveSource = false;
    std::unique_ptr<PngSurvey> survey;
    int32_t readUpTo = 0;
    for (int32_t top = 0; top < band.height; top += bandRows) {
      const int32_t count = std::min(bandRows, band.height - top);
      const int32_t got = read(top, count);
      if (got != PNG_OK) return failed(got);
      readUpTo = top + count;
      if (!haveSource) {
        fillSource(source, band.width, band.bitsPerPixel, bitmap.descriptor);
        survey = std::make_unique<PngSurvey>(source);
        haveSource = true;
      }
      rowsOf(rows, count);
      for (const uint8_t* row : rows) {
        survey->addRow(row);
        if (survey->settled()) break;
      }
      if (survey->settled()) break;
    }
    // The height is above 0, so the first pass has read at least one band and `survey` is set.
    const PngForm form = detail::choosePngForm(*survey, source);
    // Second pass: the rows, from the band in hand when it is the top one.
    return writeRows(path, band.width, band.height, form, source, threads, error,
                     [&](PngSink& sink) -> int32_t {
                       for (int32_t top = 0; top < band.height; top += bandRows) {
                         const int32_t count = std::min(bandRows, band.height - top);
                         // True when the first pass stopped within the top band. With bands of
                         // 100, readUpTo 100 means rows 0 to 99 are still in `bitmap`; at 200 it
                         // holds rows 100 to 199 and the top must be read again.
                         const bool inHand = top == 0 && readUpTo == count;
                         if (!inHand) {
                           const int32_t got = read(top, count);
                           if (got != PNG_OK) return failed(got);
                         }
                         rowsOf(rows, count);
                         // Unless one band holds everything, the next read overwrites these rows,
                         // so the sink has to copy them.
                         const int32_t pushed = sink.pushRows(rows, held);
                         if (pushed != PNG_OK) return pushed;
                       }
                       return PNG_OK;
                     });
  } catch (const std::bad_alloc&) {
    say(error, "out of memory");
    return PNG_E_MEMORY;
  }
}

}  // namespace standin
