#include "convert_save.h"

#include <cstring>

#include "filter_library.h"
#include "standin/failed_writes.h"
#include "standin/save_side.h"

int32_t saveThroughFilter(const FilterLibrary& filter, BitmapDescriptor& source, const std::string& path,
                          const SaveOrder& order) {
  standin::SavePreparation preparation;
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  options.saveFlags = order.saveFlags;
  options.page = order.page;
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
