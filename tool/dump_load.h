// The load dibtool dump makes: the file described as the load will see it
// (or the raw layout the command line gives), then loaded through the filter
// into a target of its size with every delivered row recorded, not placed,
// and the palette calls the kernel logged for the target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert_load.h"
#include "interface/records.h"
#include "interface/result_codes.h"
#include "raw_description.h"
#include "standin/host_bitmaps.h"

class FilterLibrary;

// What the command line asks for.
struct DumpOptions {
  std::string path;
  int32_t page = 0;
  int32_t bufferSize = standin::DEFAULT_READ_BUFFER_SIZE;
  int32_t wantedBits = 0;
  uint64_t maxPixels = DEFAULT_MAX_PIXELS;
  bool banded = false;
  int32_t band[3] = {0, 0, 0};
  bool isRaw = false;
  RawLayout raw;
};

// The image as the load will see it: what fltInfo said, or the raw description.
struct DumpSource {
  ImageFileInfo info{};
  FileOptions fileOptions{};
  int32_t infoResult = FLT_OK;
  int32_t width = 0;
  int32_t height = 0;
  int32_t storedBits = 0;
};

// False, with the reason, when the file cannot be opened.
bool describeSource(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source,
                    std::string& error);

// One delivered row, copied before the filter reuses its buffer.
struct RecordedRow {
  int32_t rowIndex;
  int32_t rowFlags;
  int32_t rowCount;
  std::vector<uint8_t> bytes;
};

struct RowLog {
  size_t rowBytes = 0;  // stride of the stored rows: how much of each row buffer is data
  std::vector<RecordedRow> rows;
};

// The palette calls the kernel logged for the target: the count last passed, and how often.
struct PaletteCalls {
  int64_t count = -1;
  int32_t calls = 0;
};

// What the load did: its answer, the target it filled, the rows it delivered
// and the palette calls the kernel logged for the target.
struct DumpLoad {
  standin::OwnedBitmap target;
  RowLog log;
  PaletteCalls paletteCalls;
  int32_t result = 0;
};

// Loads the source into `load`; the kernel logs calls from then on, its log cleared before and after.
void loadRecorded(const FilterLibrary& filter, const DumpOptions& dump, DumpSource& source, DumpLoad& load);
