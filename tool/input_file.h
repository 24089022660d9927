// An input opened once for everything a command does with it: its size and
// kind come from the open file, the tool reads its bytes at explicit
// positions, and it is offered to the kernel, so that the filter's opens of its
// name (fltLoad opens the file it loads by name) use the same open file.
// Neither the name nor the file's status is looked up again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "standin/offered_files.h"

class InputFile {
 public:
  // Opens `path` for reading. On failure isOpen() is false and error() says
  // why: "no such file", "is a directory" or "cannot be opened for reading".
  static InputFile open(const std::string& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  bool isOpen() const;
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // The file's size when it was opened.
  uint64_t size() const { return size_; }
  // Up to `count` bytes from `offset`: the number read, fewer at the end or after a read error.
  size_t readAt(uint64_t offset, void* into, size_t count) const;
  // Exactly `count` bytes from `offset`; false when the file ends before or a read fails.
  bool readExactly(uint64_t offset, void* into, size_t count) const;
  // A stream over the file from its first byte, for readers that take one; the
  // caller closes it. Nothing has been done with it yet, so that the caller
  // may still give it a buffer (setvbuf). Null when none can be made.
  std::FILE* stream() const;
  // Offers the file to the kernel under path(), for reading, on this thread.
  standin::OfferedOpenFile offerToKernel() const {
    return standin::OfferedOpenFile(path_, file_, standin::OfferedAccess::ReadOnly);
  }

 private:
  InputFile(std::string path, standin::NativeFile file, uint64_t size, std::string error);
  std::string path_;
  standin::NativeFile file_;
  uint64_t size_;
  std::string error_;
};
