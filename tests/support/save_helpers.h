// What the save tests share besides the recorder (testkit/save_recorder.h):
// the options of a page edit, the services the kernel logged, the plain
// mask, bytes and fields of a written file.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/dibflt.h"
#include "standin/test_controls.h"
#include "testkit/save_recorder.h"

namespace savetest {

inline FileOptions pageOptions(uint32_t saveFlags = 0, int32_t page = 0) {
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  options.saveFlags = saveFlags;
  options.page = page;
  return options;
}

// The services the kernel logged, in order.
inline std::vector<standin::Service> loggedServices(size_t from = 0) {
  std::vector<standin::Service> services;
  const std::vector<standin::CallRecord>& log = standin::callLog();
  for (size_t i = from; i < log.size(); ++i) services.push_back(log[i].service);
  return services;
}

// The recorder's source bitmaps are not the kernel's, so icon saves take the plain mask.
inline void withoutMaskService() { standin::setServiceSlotMissing(standin::Service::MaskFromBitmap, true); }

// `count` bytes of `bytes` from `from`.
inline std::vector<uint8_t> slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from),
                              bytes.begin() + static_cast<long>(from + count));
}

inline uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}
inline uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(u16At(bytes, offset)) |
         (static_cast<uint32_t>(u16At(bytes, offset + 2)) << 16);
}

}  // namespace savetest
