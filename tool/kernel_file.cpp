/*
 * Makes a kernel handle over an already opened input and keeps the two together, so that the
 * handle is closed first and a move leaves the source with neither.
 */
#include "kernel_file.h"

#include "kernel/services.h"

KernelFile KernelFile::openForReading(const std::string& path) {
  InputFile input = InputFile::open(path);
  if (!input.isOpen()) return KernelFile(FILE_INVALID_HANDLE, input.error());
  // The offer has to exist while the kernel opens the name, and it ends with the lambda, before
  // `input` is moved.
  KernelFile file = [&input] {
    const standin::OfferedOpenFile offer = input.offerToKernel();
    return openOffered(input);
  }();
  if (file.isOpen()) file.input_.emplace(std::move(input));
  return file;
}

KernelFile KernelFile::openOffered(const InputFile& input) {
  const int32_t handle = krnFileOpen(input.path().c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (handle == FILE_INVALID_HANDLE) return KernelFile(handle, "cannot be opened for reading");
  return KernelFile(handle, "");
}

KernelFile::KernelFile(KernelFile&& other) noexcept
    : input_(std::move(other.input_)), handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = FILE_INVALID_HANDLE;
  // A moved-from optional still holds a value; without the reset, input() would return an emptied
  // InputFile.
  other.input_.reset();
}

KernelFile::~KernelFile() {
  if (isOpen()) krnFileClose(handle_);
}

bool KernelFile::isOpen() const { return handle_ != FILE_INVALID_HANDLE; }
