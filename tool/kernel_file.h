// A file opened through the stand-in kernel, closed when it goes out of scope.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "input_file.h"

class KernelFile {
 public:
  // Opens `path` for reading as a kernel would before it calls fltInfo: the
  // input is opened once (InputFile), kept for as long as the handle, and the
  // kernel's handle is made over it. On failure handle() is
  // FILE_INVALID_HANDLE and error() says why.
  static KernelFile openForReading(const std::string& path);
  // The kernel's handle over an input its caller keeps open and has offered to the
  // kernel (InputFile::offerToKernel).
  static KernelFile openOffered(const InputFile& input);
  KernelFile(KernelFile&& other) noexcept;
  KernelFile& operator=(KernelFile&&) = delete;
  KernelFile(const KernelFile&) = delete;
  ~KernelFile();

  bool isOpen() const;
  int32_t handle() const { return handle_; }
  const std::string& error() const { return error_; }
  // The open input under the handle, when openForReading opened it.
  const InputFile* input() const { return input_ ? &*input_ : nullptr; }

 private:
  KernelFile(int32_t handle, std::string error) : handle_(handle), error_(std::move(error)) {}
  std::optional<InputFile> input_;  // closed after the handle
  int32_t handle_;
  std::string error_;
};
