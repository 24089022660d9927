// A file opened through the stand-in kernel, closed when it goes out of scope.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class KernelFile {
 public:
  // Opens `path` for reading as a kernel would before it calls fltInfo. On
  // failure handle() is FILE_INVALID_HANDLE and error() says why.
  static KernelFile openForReading(const std::string& path);
  KernelFile(KernelFile&& other) noexcept;
  KernelFile& operator=(KernelFile&&) = delete;
  KernelFile(const KernelFile&) = delete;
  ~KernelFile();

  bool isOpen() const;
  int32_t handle() const { return handle_; }
  const std::string& error() const { return error_; }

 private:
  KernelFile(int32_t handle, std::string error) : handle_(handle), error_(std::move(error)) {}
  int32_t handle_;
  std::string error_;
};
