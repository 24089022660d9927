// A band reader (standin::BandSource) that serves the rows of a whole bitmap
// as bands, as band loads of its file would, and can fail its nth read.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "interface/formats.h"
#include "interface/result_codes.h"
#include "standin/host.h"

namespace bandtest {

struct BandServer {
  const standin::OwnedBitmap* whole = nullptr;
  int32_t calls = 0;
  int32_t failAt = 0;            // the band read that fails, counted from 1; 0: none
  int32_t failure = FLT_E_READ;  // what the failing read answers
  int32_t rowOrder = 0;          // the bands' row order; 0: the whole bitmap's

  static int32_t read(void* context, int32_t top, int32_t count, BitmapDescriptor& band, std::string& error) {
    auto& server = *static_cast<BandServer*>(context);
    if (++server.calls == server.failAt) {
      error = "the band could not be read";
      return server.failure;
    }
    const BitmapDescriptor& from = server.whole->descriptor;
    band.rowOrder = server.rowOrder != 0 ? server.rowOrder : from.rowOrder;
    int32_t colours = 0;
    if (const RgbQuad* palette = standin::bitmapPalette(from, &colours))
      standin::setBitmapPalette(band, palette, colours);
    for (int32_t y = 0; y < count; ++y) {
      std::memcpy(standin::bitmapRow(band, standin::storageRowOf(band, y)),
                  standin::bitmapRow(from, standin::storageRowOf(from, top + y)),
                  static_cast<size_t>(band.bytesPerLine));
    }
    return FLT_OK;
  }
};

}  // namespace bandtest
