// What the save tests share besides the recorder (testkit/save_recorder.h):
// the options of a page edit, the services the kernel logged, fields of a
// written file.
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

inline uint16_t u16At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}
inline uint32_t u32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(u16At(bytes, offset)) |
         (static_cast<uint32_t>(u16At(bytes, offset + 2)) << 16);
}

}  // namespace savetest
