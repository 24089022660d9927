// What one save holds once the start callback has run: the file, the values
// the callback handed out, the working flag word and the mask. Both the new
// file writer and the container writer let all of it go on every way out.
#pragma once

#include <cstdint>

#include "../interface/records.h"

struct SaveSession {
  SaveRequest* request;
  int32_t file;
  BitmapDescriptor* workBitmap;
  uint8_t* rowBuffer;
  ColorTableRecord* colorTable;
  uint32_t flags;
  BitmapDescriptor* mask;
};

inline void callSaveEnd(SaveSession& save) {
  save.request->saveEndCallback(save.request->bitmap, &save.workBitmap, &save.flags, &save.rowBuffer,
                                &save.colorTable);
}
