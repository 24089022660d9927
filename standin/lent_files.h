// Files the host has open already, lent to the kernel: while a loan stands,
// krnFileOpen of exactly the lent name on the lending thread uses the host's
// open file instead of looking the name up again, as a kernel handed a file
// its host has just created would. The host keeps the file: the kernel's
// handles over it never close it, and the host closes it only after the loan
// ends and those handles are closed. Not counted, logged or faulted by the test
// controls; krnFileOpen itself still is.
#pragma once

#include <cstdint>
#include <string>

#include "../kernel/services.h"

namespace standin {

// An open file of the operating system: a POSIX descriptor, or a Windows HANDLE.
using NativeFile = intptr_t;

// Lends `file` (open for reading and writing) under `name` on this thread, in
// place of any earlier loan of the thread.
DIBKRN_API void lendOpenFile(const std::string& name, NativeFile file);
// Ends this thread's loan, if any.
DIBKRN_API void endFileLoan();

// A loan for as long as it lives.
class FileLoan {
 public:
  FileLoan(const std::string& name, NativeFile file) { lendOpenFile(name, file); }
  ~FileLoan() { endFileLoan(); }
  FileLoan(const FileLoan&) = delete;
  FileLoan& operator=(const FileLoan&) = delete;
};

}  // namespace standin
