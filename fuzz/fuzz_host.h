// What every fuzz target shares: the files the filter opens, served from
// memory, a reader that draws request parameters from the input, and
// the checks that hold after any call (nothing left alive in the kernel, no
// byte of a host record written that the filter does not own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "standin/test_controls.h"

namespace fuzzhost {

// The files the filter opens are served from memory by the kernel, under
// these names: the same calls, results and faults as files on disk, without
// the file system. putMemoryFile replaces the bytes for every input.
void putMemoryFile(const std::string& name, const uint8_t* data, size_t size);
std::vector<uint8_t> memoryFile(const std::string& name);  // empty when there is none
void removeMemoryFile(const std::string& name);

// A per-process directory on /dev/shm (or $TMPDIR, else /tmp; on Windows the
// user's temporary folder), named by the process id, made on first use and
// removed at exit, for the files a host reads itself (the tool's PNG
// reader opens its file with the C library).
const std::string& scratchDirectory();
std::string scratchPath(const char* fileName);
bool writeDiskFile(const std::string& path, const uint8_t* data, size_t size);

// fltInfo on the file `name` for `page`, through a handle the kernel opens, as
// a kernel learns of a file before a load: false when the file does not open.
bool describeFile(const std::string& name, int32_t page, ImageFileInfo* info, int32_t* result);

// Draws values from the front of the input; once it runs dry every value is 0.
class ParamReader {
 public:
  ParamReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t u8() {
    if (offset_ >= size_) return 0;
    return data_[offset_++];
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | (u8() << 8)); }
  uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
  // The rest of the input, after the parameters taken so far.
  const uint8_t* rest() const { return data_ + (offset_ < size_ ? offset_ : size_); }
  size_t restSize() const { return offset_ < size_ ? size_ - offset_ : 0; }
  // Skips to a fixed offset so that the payload after a parameter block
  // starts at the same place whatever was drawn.
  void skipTo(size_t offset) { offset_ = offset; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

// Resets the kernel's test controls; the call log stays off, since no
// target reads it and it would grow with every call of a long input.
void resetControls();

// One run of a target: resets the kernel's test controls and remembers what
// was alive, so that finish() can tell whether the call left anything behind.
class Run {
 public:
  Run();
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  // nullptr when the kernel holds exactly what it held before; else a description.
  const char* leftovers();

 private:
  standin::LiveCounts before_;
  std::string message_;
};

// Fills a host record with a pattern, so that bytes the filter must not
// write can be checked afterwards.
inline constexpr uint8_t RECORD_PATTERN = 0xA5;
template <typename Record>
void fillWithPattern(Record& record) {
  std::memset(static_cast<void*>(&record), RECORD_PATTERN, sizeof(Record));
}
// True when bytes [offset, offset + count) of the record still hold the pattern.
bool patternIntact(const void* record, size_t offset, size_t count);

// True when read buffers of both sizes hold the whole file: each then takes
// it in one fill and meets its end alike, so a reference load through the
// other size could only repeat the first one.
inline bool bothHoldTheFile(int32_t bufferSize, int32_t otherSize, size_t fileSize) {
  return bufferSize > 0 && otherSize > 0 && static_cast<size_t>(bufferSize) >= fileSize &&
         static_cast<size_t>(otherSize) >= fileSize;
}

// A fault drawn from two input bytes: none, or the nth call of one service
// (or of any service) failing or moving fewer bytes. Returns false for none.
bool drawFault(uint8_t selector, uint8_t nth, standin::Fault* fault);

}  // namespace fuzzhost
