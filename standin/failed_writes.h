// Files that failed to store written bytes: the kernel's record, for the host,
// of bytes it had accepted for a file and could not store. Not counted, logged
// or faulted by the test controls.
#pragma once

#include <string>
#include <vector>

#include "../kernel/services.h"

namespace standin {

// The kernel gathers small writes of each open file and stores them later, in
// one flush. When a flush fails or stores fewer bytes than were gathered (a
// full disk, an I/O error), bytes that krnFileWrite had accepted are lost: the
// call that caused the flush fails, every later call on that handle fails, and
// krnFileClose answers -1. A filter may ignore all of that, so the kernel also
// keeps a record for the host, under the name the file was opened by.
struct FailedWrite {
  std::string name;
  std::string reason;  // what failed, e.g. "No space left on device"
};
// Takes the records of `name`: true when bytes written to that file were lost
// since they were last taken, with the first failure in *reason (when given).
// Safe from several threads.
DIBKRN_API bool takeFailedWrite(const std::string& name, std::string* reason);
// Every record not yet taken, oldest first; the kernel keeps the latest 4096.
DIBKRN_API std::vector<FailedWrite> failedWrites();

}  // namespace standin
