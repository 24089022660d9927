#include "kernel_file.h"

#include <filesystem>
#include <system_error>

#include "kernel/services.h"
#include "staged_file.h"
#include "standin/file_names.h"

KernelFile KernelFile::openForReading(const std::string& path) {
  std::error_code status;
  const std::filesystem::file_status kind =
      std::filesystem::status(standin::systemPathFromUtf8(path), status);
  if (!std::filesystem::exists(kind)) return KernelFile(FILE_INVALID_HANDLE, "no such file");
  // Opening a directory for reading succeeds on POSIX; it is still no file to describe.
  if (std::filesystem::is_directory(kind)) return KernelFile(FILE_INVALID_HANDLE, "is a directory");
  const int32_t handle = krnFileOpen(path.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  if (handle == FILE_INVALID_HANDLE) {
    const std::string inUse = inUseMessage(path);
    return KernelFile(handle, inUse.empty() ? "cannot be opened for reading" : inUse);
  }
  return KernelFile(handle, "");
}

KernelFile::KernelFile(KernelFile&& other) noexcept
    : handle_(other.handle_), error_(std::move(other.error_)) {
  other.handle_ = FILE_INVALID_HANDLE;
}

KernelFile::~KernelFile() {
  if (isOpen()) krnFileClose(handle_);
}

bool KernelFile::isOpen() const { return handle_ != FILE_INVALID_HANDLE; }
