// Files the host has open already, lent to the kernel: while a loan stands,
// krnFileOpen of exactly the lent name on the lending thread uses the host's
// open file instead of looking the name up again, as a kernel handed a file
// its host has just created, or an input its host has just opened, would. The
// host keeps the file: the kernel's handles over it never close it, and the
// host closes it only after the loan ends and those handles are closed. Not
// counted, logged or faulted by the test controls; krnFileOpen itself still is.
// A thread may hold several loans at once (an input and the output it is
// converted into); they end in the reverse order of their start.
#pragma once

#include <cstdint>
#include <string>

#include "../kernel/services.h"

namespace standin {

// An open file of the operating system: a POSIX descriptor, or a Windows HANDLE.
using NativeFile = intptr_t;

// What the lent file is open for. A file lent for reading serves only opens
// for reading; an open that would write its name looks the name up as usual.
enum class LoanAccess { ReadWrite, ReadOnly };

// Lends `file` under `name` on this thread, beside the thread's earlier loans;
// of two loans of one name the later counts.
DIBKRN_API void lendOpenFile(const std::string& name, NativeFile file,
                             LoanAccess access = LoanAccess::ReadWrite);
// Ends this thread's latest loan, if any.
DIBKRN_API void endFileLoan();

// A loan for as long as it lives.
class FileLoan {
 public:
  FileLoan(const std::string& name, NativeFile file, LoanAccess access = LoanAccess::ReadWrite) {
    lendOpenFile(name, file, access);
  }
  ~FileLoan() { endFileLoan(); }
  FileLoan(const FileLoan&) = delete;
  FileLoan& operator=(const FileLoan&) = delete;
};

}  // namespace standin
