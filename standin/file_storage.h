// Internal to the stand-in kernel: where the bytes of an open file live. The
// buffered file layer (files.cpp) reads and writes a storage only at explicit
// positions; a storage is the operating system's file or a file served from
// memory (memory_files.cpp), and both answer alike.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "offered_files.h"

namespace standin::detail {

class FileStorage {
 public:
  virtual ~FileStorage() = default;
  // Up to `count` bytes from `position`: fewer only at the end of the file or
  // on an error; negative for an error before any byte was read.
  virtual int64_t readAt(int64_t position, void* buffer, int64_t count) = 0;
  // `count` bytes at `position` (the file grows as needed): the bytes stored,
  // fewer on an error, which `error` then names.
  virtual int64_t writeAt(int64_t position, const void* buffer, int64_t count, std::string& error) = 0;
  // The file's length, or -1.
  virtual int64_t length() = 0;
  // Ends the file at `position`; a file that already ends there is left as it is.
  virtual bool truncateAt(int64_t position) = 0;
};

// The operating system's file: null when it does not open or is a directory.
std::unique_ptr<FileStorage> openSystemFile(const char* name, int32_t flags, int32_t permission);

// The storage over a file the host keeps open (an offered one, offered_files.h):
// the storage never closes it.
std::unique_ptr<FileStorage> hostFileStorage(NativeFile file);

// This thread's offered open file (offered_files.h) when it is offered under
// `name` for an access that allows the open flags' (`flags`), else null
// (offered_files.cpp).
std::unique_ptr<FileStorage> openOfferedFile(const char* name, int32_t flags);
// The file this thread offers under `name` for such an access (for writing too
// when `writing`), if it offers one; it stays the host's.
bool offeredNativeFile(const char* name, bool writing, NativeFile& file);

// The file served from memory under `name`, or null when none is registered.
std::unique_ptr<FileStorage> openMemoryFile(const char* name);

// Access bits of the open flags.
inline constexpr int32_t FILE_ACCESS_MASK = 0x3;
inline constexpr int32_t FILE_ACCESS_WRITE_ONLY = 1;

}  // namespace standin::detail
