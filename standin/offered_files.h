// Files the host has open already, offered to the kernel: while an offer
// stands, krnFileOpen of exactly the offered name on the offering thread uses
// the host's open file instead of looking the name up again, as a kernel handed
// a file its host has just created would; so does openUtf8File (the PNG
// files), over a second descriptor of its own. The host keeps the file: the
// kernel's handles over it never close it, and the host closes it only after
// the offer is withdrawn and those handles are closed. Not counted, logged or
// faulted by the test controls; krnFileOpen itself still is.
#pragma once

#include <cstdint>
#include <string>

#include "../kernel/services.h"

namespace standin {

// An open file of the operating system: a POSIX descriptor, or a Windows HANDLE.
using NativeFile = intptr_t;

// Offers `file` (open for reading and writing) under `name` on this thread,
// beside its earlier offers (a later one of the same name comes first). The
// name is kept by reference: it stands until the offer is withdrawn.
DIBKRN_API void offerOpenFile(const std::string& name, NativeFile file);
// Withdraws this thread's latest offer, if any.
DIBKRN_API void withdrawOpenFile();

// An offer for as long as it lives.
class OfferedOpenFile {
 public:
  OfferedOpenFile(const std::string& name, NativeFile file) : name_(name) { offerOpenFile(name_, file); }
  ~OfferedOpenFile() { withdrawOpenFile(); }
  OfferedOpenFile(const OfferedOpenFile&) = delete;
  OfferedOpenFile& operator=(const OfferedOpenFile&) = delete;

 private:
  const std::string name_;  // the offer's name, which offerOpenFile keeps by reference
};

}  // namespace standin
