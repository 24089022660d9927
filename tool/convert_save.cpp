#include "convert_save.h"

#include <cstring>

#include "filter_library.h"
#include "standin/banded_save.h"
#include "standin/failed_writes.h"
#include "standin/save_side.h"

int32_t saveThroughFilter(const FilterLibrary& filter, BitmapDescriptor& source, const std::string& path,
                          const SaveOrder& order) {
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  options.saveFlags = order.saveFlags;
  options.page = order.page;
  // A depth the rows give without the whole picture (its own, or 16, 24 or 32 bits) is saved from the
  // source's own rows: no work bitmap of its size beside it. The file is the same either way.
  if (standin::heldSaveDepth(source, order.bitsPerPixel)) {
    standin::BandedSave context;
    SaveRequest request = standin::saveRequestFromHeld(path.c_str(), &source, order.bitsPerPixel,
                                                       order.format, context, &options);
    return filter.save(&request);
  }
  standin::SavePreparation preparation;
  SaveRequest request = standin::saveRequestThroughCallbacks(path.c_str(), &source, order.bitsPerPixel,
                                                             order.format, preparation, &options);
  return filter.save(&request);
}

bool writesNotStored(const std::string& path, std::string& message) {
  std::string reason;
  if (!standin::takeFailedWrite(path, &reason)) return false;
  message = "the kernel could not store the whole file (" + reason + ")";
  return true;
}
