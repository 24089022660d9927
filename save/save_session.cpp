/*
 * Carries a save through its start callback, its rows and its cleanup, with a SaveSession as the
 * shared state. startSave fills the session's pointers and must succeed before writeImageRows uses
 * them. Afterwards one of the closing functions lets go of the file and runs the end callback,
 * which receives the addresses of the session's fields and may change them.
 */
#include "save_session.h"

#include "../detect/file_access.h"
#include "../interface/result_codes.h"
#include "check_work_bitmap.h"
#include "icon_mask_save.h"
#include "rle_encode.h"

void callSaveEnd(SaveSession& save) {
  save.request->saveEndCallback(save.request->bitmap, &save.workBitmap, &save.flags, &save.rowBuffer,
                                &save.colorTable);
}

int32_t startSave(SaveSession& save, HeaderKind kind, HeaderSizes* sizes) {
  SaveRequest* request = save.request;
  const int32_t depth = request->bitsPerPixel;
  const int32_t startResult = request->saveStartCallback(
      request->bitmap, &save.workBitmap, depth, &save.flags, &save.rowBuffer, SAVE_ROWS_PER_FETCH,
      request->callbackData, request->callbackData2, &save.colorTable);
  request->flags = save.flags;
  // Leaves before the work bitmap is examined: after a refusal it may still be the null set by
  // beginSaveSession.
  if (startResult < SAVE_GO_ON) return startResult;
  const int32_t usable =
      checkWorkBitmap(request->bitmap, save.workBitmap, depth, kind, save.rowBuffer, save.colorTable, sizes);
  return usable == FLT_OK ? startResult : usable;
}

int32_t writeImageRows(SaveSession& save, HeaderKind kind, const RowRange& rows, int32_t startResult) {
  SaveRequest* request = save.request;
  const int32_t depth = request->bitsPerPixel;
  int32_t status = startResult;
  // The test is != because the step may be -1: three rows then run 2, 1, 0 and stop at -1, where a
  // < test would end the loop at once.
  for (int32_t row = rows.first; row != rows.end; row += rows.step) {
    status =
        request->saveRowCallback(request->bitmap, save.workBitmap, save.rowBuffer, row, SAVE_ROWS_PER_FETCH,
                                 save.flags, request->callbackData, request->callbackData2, save.colorTable);
    if (status != SAVE_GO_ON) return status;
    if (kind == KIND_WIN_BMP_RLE) {
      status = depth == 8 ? writeRle8Row(save.file, save.rowBuffer, save.workBitmap->width)
                          : writeRle4Row(save.file, save.rowBuffer, save.workBitmap->width);
      if (status != FLT_OK) return status;
    } else if (!writeExact(save.file, save.rowBuffer, static_cast<uint32_t>(save.workBitmap->bytesPerLine))) {
      return FLT_E_WRITE;
    }
  }
  return status;
}

int32_t closeSave(SaveSession& save, int32_t result) {
  // The close's result is not checked: every byte has been written or the save has failed already.
  if (save.file != FILE_INVALID_HANDLE) krnFileClose(save.file);
  releaseIconMask(save.mask);
  callSaveEnd(save);
  return result;
}

int32_t endThenCloseSave(SaveSession& save, int32_t result) {
  callSaveEnd(save);
  // Not checked: nothing was written, so the close has nothing to lose.
  krnFileClose(save.file);
  return result;
}

int32_t endFileAndCloseSave(SaveSession& save, int32_t result, bool positionLost) {
  // The cut is tried after a failed save too, but its own failure replaces only FLT_OK, so the
  // first error is the one reported.
  if (!positionLost && !endFileHere(save.file) && result == FLT_OK) result = FLT_E_WRITE;
  return closeSave(save, result);
}
