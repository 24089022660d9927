/*
 * Converts a plain bitmap without holding all its rows. convertInBands checks with fltInfo that
 * the file qualifies, then wraps readBand and a BandLoad in a BandSource for writePngInBands or
 * saveInBands. The writer asks for rows through readBand, which runs one partial fltLoad for each
 * band, while placeBandRow stores the delivered rows in the band's bitmap. The BandLoad must
 * outlive the write, since it gathers what went wrong on the way: its two flags decide between an
 * error outcome and std::nullopt, which sends the caller to the whole-picture conversion.
 */
#include "convert_bands.h"

#include <cstring>

#include "command.h"
#include "describe_file.h"
#include "filter_library.h"
#include "input_file.h"
#include "kernel_file.h"
#include "refusal_cause.h"
#include "result_text.h"
#include "standin/banded_save.h"
#include "standin/png_write.h"
#include "standin/row_placement.h"

namespace {

// What every band load of one file shares.
struct BandLoad {
  const FilterLibrary* filter = nullptr;
  std::string path;
  ImageFileInfo info{};
  FileOptions options{};
  int32_t readBufferSize = 0;
  bool failed = false;       // a band load failed: its message is the conversion's
  bool ignoredBand = false;  // the filter delivered rows past the band: it decodes no bands of this file
};

// Lives on readBand's stack for one load. Its address travels through the request as callbackData,
// which gives placeBandRow both the placement of this band's rows and the BandLoad of the whole
// file.
struct BandPlacement {
  standin::LoadPlacement placement;
  int32_t count = 0;
  BandLoad* load = nullptr;
};

int32_t DIB_CALL placeBandRow(ImageFileInfo* fileInfo, BitmapDescriptor* bitmap, uint8_t* row,
                              int32_t rowFlags, int32_t rowIndex, int32_t rowCount, uint32_t callbackData) {
  auto& band = *reinterpret_cast<BandPlacement*>(static_cast<uintptr_t>(callbackData));
  // Rows are numbered within the band, so in a band of 100 rows the last valid index is 99. Row
  // 100 shows that the filter is sending more than it was asked for; the error is returned before
  // placeRow could store the row outside the band's bitmap.
  if (rowIndex >= band.count) {
    band.load->ignoredBand = true;
    return standin::HOST_E_PLACE_ROW;
  }
  return standin::placeRow(fileInfo, bitmap, row, rowFlags, rowIndex, rowCount,
                           standin::callbackDataOf(band.placement));
}

// Picture rows [top, top + count) into `band` through one band load.
int32_t readBand(void* context, int32_t top, int32_t count, BitmapDescriptor& band, std::string& error) {
  BandLoad& load = *static_cast<BandLoad*>(context);
  BandPlacement placement;
  placement.count = count;
  placement.load = &load;
  // The request takes both records by non-const pointer. Each band gets fresh copies, so whatever
  // one load writes into them can't change what the next band starts from.
  ImageFileInfo info = load.info;
  FileOptions options = load.options;
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  request.fileName = load.path.c_str();
  request.bitmap = &band;
  request.rowCallback = placeBandRow;
  request.callbackData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&placement));
  request.readBufferSize = load.readBufferSize;
  // The filter counts a band from the top of the picture: bandFirstRow in a top-first file, bandTopRow else.
  request.partialLoad = 1;
  request.bandFirstRow = top;
  request.bandTopRow = top;
  request.bandRowCount = count;
  request.fileInfo = &info;
  request.options = &options;
  const int32_t result = load.filter->load(&request);
  // FLT_OK alone doesn't prove that the band is full. If 60 of 100 rows came, the other 40 would
  // go to the output unset, so a differing count is turned into FLT_E_READ.
  if (result == FLT_OK && placement.placement.rowsPlaced != count) {
    error = load.path + ": fltLoad delivered " + std::to_string(placement.placement.rowsPlaced) + " of the " +
            std::to_string(count) + " rows of a band";
    load.failed = true;
    return FLT_E_READ;
  }
  // A load that ends because placeBandRow refused a row comes through here too. failed and
  // ignoredBand can then both be set, which is why the writers test ignoredBand first.
  if (result != FLT_OK) {
    error = load.path + ": " + refusalAnswer("fltLoad", result, load.path, load.options.page);
    load.failed = true;
  }
  return result;
}

// Ico and Cur answer false, so convertInBands leaves them to the whole-picture conversion.
bool isBitmapOutput(OutputFormat format) {
  return format == OutputFormat::Bmp || format == OutputFormat::BmpRle || format == OutputFormat::Os2 ||
         format == OutputFormat::Os2v2;
}

std::optional<ConvertOutcome> writePngInBands(BandLoad& load, const standin::BandSource& source,
                                              const std::string& out, StagedFile::Existing existing,
                                              unsigned threads) {
  std::string error;
  StagedFile staged(out, existing);
  if (!staged.created(error)) return ConvertOutcome{EXIT_USAGE, error, staged.finalTaken()};
  std::string pngError;
  int32_t written = 0;
  {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    written = standin::writePngFromBands(staged.path(), source, &pngError, threads);
  }
  // Comes before the result is judged: a file whose bands the filter ignores may still convert as
  // a whole, so this must not end as an error. Nothing was committed, so the caller can start
  // again with the same `out`.
  if (load.ignoredBand) return std::nullopt;
  if (written != standin::PNG_OK) {
    // A failed band load counts as the filter's failure, and its message already starts with the
    // input's path. Otherwise the trouble lies with the output, so `out` is named and the status
    // is EXIT_USAGE.
    if (load.failed) return ConvertOutcome{EXIT_FILTER_FAILED, pngError};
    return ConvertOutcome{EXIT_USAGE,
                          out + ": " + (pngError.empty() ? "the PNG could not be written" : pngError)};
  }
  if (!staged.commit(error)) return ConvertOutcome{EXIT_USAGE, error, staged.finalTaken()};
  return ConvertOutcome{EXIT_DONE, ""};
}

std::optional<ConvertOutcome> saveInBands(const FilterLibrary& filter, BandLoad& load,
                                          const standin::BandSource& source, const std::string& out,
                                          OutputFormat format, int32_t depth, StagedFile::Existing existing) {
  std::string error;
  StagedFile staged(out, existing);
  if (!staged.created(error)) return ConvertOutcome{EXIT_USAGE, error, staged.finalTaken()};
  standin::BandedSave context;
  context.source = &source;
  BitmapDescriptor shape =
      standin::bandedSaveShape(source, load.info.rowOrder, load.info.xResolution, load.info.yResolution);
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  int32_t saved = 0;
  {
    const standin::OfferedOpenFile offer = staged.offerToKernel();
    SaveRequest request = standin::saveRequestFromBands(staged.path().c_str(), &shape, depth,
                                                        hostFormatCode(format), context, &options);
    saved = filter.save(&request);
  }
  // The store check is made right after the save but reported last. Ignored bands come first, then
  // a failed band load, then fltSave's own answer, so the message gives the earliest cause; a
  // commit needs all four to be clear.
  std::string notStored;
  const bool storeFailed = writesNotStored(staged.path(), notStored);
  if (load.ignoredBand) return std::nullopt;
  if (saved != FLT_OK && load.failed) return ConvertOutcome{EXIT_FILTER_FAILED, context.error};
  if (saved != FLT_OK) return ConvertOutcome{EXIT_FILTER_FAILED, out + ": " + filterAnswer("fltSave", saved)};
  if (storeFailed) return ConvertOutcome{EXIT_FILTER_FAILED, out + ": " + notStored};
  if (!staged.commit(error)) return ConvertOutcome{EXIT_USAGE, error, staged.finalTaken()};
  return ConvertOutcome{EXIT_DONE, ""};
}

}  // namespace

// Returns std::nullopt before any output is staged when the format, file type or depth doesn't
// suit bands, and after staging only when the filter ignored a band. Any other result is final,
// and the caller must not convert again.
std::optional<ConvertOutcome> convertInBands(const FilterLibrary& filter, const InputFile& in,
                                             const std::string& out, OutputFormat format,
                                             std::optional<int32_t> bits, const ImageLoadOptions& options,
                                             StagedFile::Existing existing, unsigned threads) {
  if (format != OutputFormat::Png && !isBitmapOutput(format)) return std::nullopt;
  BandLoad load;
  load.filter = &filter;
  load.path = in.path();
  load.options.page = options.page;
  // fltInfo's handle and every band load's open of the name are the open input.
  const standin::OfferedOpenFile offer = in.offerToKernel();
  {
    // The handle serves fltInfo alone and its scope ends before the first band load. The offer is
    // declared outside the block because readBand has the filter open the name again for every
    // band.
    const KernelFile file = KernelFile::openOffered(in);
    // No message is given here: the whole-picture path opens and describes the file again and
    // reports the failure itself.
    if (!file.isOpen() || describeOpenFile(filter, file, load.options, load.info) != FLT_OK)
      return std::nullopt;
  }
  const ImageFileInfo& info = load.info;
  // Run-length data is decoded whole; icons and cursors bring a mask after their rows.
  const bool plain =
      (info.format == FORMAT_WIN_BMP || info.format == FORMAT_OS2_V1 || info.format == FORMAT_OS2_V2) &&
      info.compressionName[0] == '\0';
  if (!plain || standin::storedRowBytes(info.bitsPerPixel, info.width) == 0) return std::nullopt;
  const int32_t depth = bits ? *bits : defaultDepth(format, info.bitsPerPixel);
  if (isBitmapOutput(format) && !standin::bandedSaveDepth(info.bitsPerPixel, depth)) return std::nullopt;
  std::string message;
  // Final rather than std::nullopt, since the whole-picture path applies the same limit and would
  // refuse the picture as well.
  if (!checkPixelLimit(info.width, info.height, options.maxPixels, message)) {
    return ConvertOutcome{EXIT_FILTER_FAILED, in.path() + ": " + message};
  }
  // A file smaller than the read buffer needs no more than its own size (and a byte to see its end).
  load.readBufferSize = options.readBufferSize;
  // A file of 5000 bytes gets a buffer of 5001. As the size is below an int32_t value here,
  // neither the cast nor the added byte can overflow.
  if (in.size() < static_cast<uint64_t>(options.readBufferSize)) {
    load.readBufferSize = static_cast<int32_t>(in.size()) + 1;
  }
  standin::BandSource source;
  source.width = info.width;
  source.height = info.height;
  source.bitsPerPixel = info.bitsPerPixel;
  source.readBand = readBand;
  source.context = &load;
  if (format == OutputFormat::Png) return writePngInBands(load, source, out, existing, threads);
  return saveInBands(filter, load, source, out, format, depth, existing);
}
