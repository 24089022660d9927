// What one save holds once the start callback has run: the file, the values
// the callback handed out, the working flag word and the mask; and the steps
// that the new-file writer and the container writer share: the start, the
// rows and the ways out, which let all of it go.
#pragma once

#include <cstdint>

#include "../interface/formats.h"
#include "../interface/records.h"
#include "../kernel/services.h"
#include "header_kind.h"
#include "row_range.h"
#include "write_headers.h"

// The callbacks' answer that lets a save go on (the start callback's: this or more).
inline constexpr int32_t SAVE_GO_ON = 1;
// The callbacks fetch the rows one at a time.
inline constexpr int32_t SAVE_ROWS_PER_FETCH = 1;

struct SaveSession {
  SaveRequest* request;
  int32_t file;  // FILE_INVALID_HANDLE until the file is open
  BitmapDescriptor* workBitmap;
  uint8_t* rowBuffer;
  ColorTableRecord* colorTable;
  uint32_t flags;
  BitmapDescriptor* mask;
};

// A session over `file` (FILE_INVALID_HANDLE when not open yet) with the request's flag word.
inline SaveSession beginSaveSession(SaveRequest* request, int32_t file) {
  return {request, file, nullptr, nullptr, nullptr, request->flags, nullptr};
}

// The end callback; its result is ignored, as the kernel's callbacks define it.
void callSaveEnd(SaveSession& save);

// Calls the start callback, leaves the working flag word in the request
// whatever it answered, and checks what it handed out (checkWorkBitmap) for
// `kind`, filling `sizes`. Returns the start callback's result when the save
// goes on (1 or more), else the code that ends it (below 1).
int32_t startSave(SaveSession& save, HeaderKind kind, HeaderSizes* sizes);

// The colour rows from the row callback in `rows` order, each written plain, or
// run-length encoded for KIND_WIN_BMP_RLE. Starts from the start callback's
// result, so that with no rows a result above 1 stands; any row callback
// result but 1 ends the loop and is returned.
int32_t writeImageRows(SaveSession& save, HeaderKind kind, const RowRange& rows, int32_t startResult);

// The usual way out: the file closed if it is open, then the mask released,
// then the end callback. Returns `result`.
int32_t closeSave(SaveSession& save, int32_t result);

// The way out of an open file that nothing was written to yet, when the mask
// can't be made: the end callback first, then the close. Returns `result`.
int32_t endThenCloseSave(SaveSession& save, int32_t result);

// The way out of a new file: the file ends at the current position first, so
// that nothing of an older, longer file survives behind the new content (a
// failed cut turns success into FLT_E_WRITE), then closeSave. With
// `positionLost` the position is no longer the new content's end and the
// file is left as long as it is, since a cut there would lose rows.
int32_t endFileAndCloseSave(SaveSession& save, int32_t result, bool positionLost = false);
