// Files the host has open already, offered to the kernel: while an offer
// stands, krnFileOpen of exactly the offered name on the offering thread uses
// the host's open file instead of looking the name up again, as a kernel handed
// a file its host has just created, or an input its host has just opened,
// would; so does openUtf8File (the PNG files), over a second descriptor of
// its own. The host keeps the file: the kernel's handles over it never close it,
// and the host closes it only after the offer is withdrawn and those handles
// are closed. Not counted, logged or faulted by the test controls; krnFileOpen
// itself still is. A thread may have several offers standing at once (an input
// and the output it is converted into); they are withdrawn latest first.
#pragma once

#include <cstdint>
#include <string>

#include "../kernel/services.h"

namespace standin {

// An open file of the operating system: a POSIX descriptor, or a Windows HANDLE.
using NativeFile = intptr_t;

// What the offered file is open for. A file offered for reading serves only
// opens for reading; an open that would write its name looks the name up as usual.
enum class OfferedAccess { ReadWrite, ReadOnly };

// Offers `file` under `name` on this thread, beside the thread's earlier
// offers; of two offers of one name the later counts.
DIBKRN_API void offerOpenFile(const std::string& name, NativeFile file,
                              OfferedAccess access = OfferedAccess::ReadWrite);
// Withdraws this thread's latest offer, if any.
DIBKRN_API void withdrawOpenFile();

// An offer for as long as it lives.
class OfferedOpenFile {
 public:
  OfferedOpenFile(const std::string& name, NativeFile file, OfferedAccess access = OfferedAccess::ReadWrite) {
    offerOpenFile(name, file, access);
  }
  ~OfferedOpenFile() { withdrawOpenFile(); }
  OfferedOpenFile(const OfferedOpenFile&) = delete;
  OfferedOpenFile& operator=(const OfferedOpenFile&) = delete;
};

}  // namespace standin
