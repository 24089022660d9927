/*
 * Sets the stage for a fuzz target and checks it afterwards. A target stores its input as a memory
 * file, and a Run resets the kernel's controls and counts what is alive. drawFault only fills in a
 * fault; the caller injects it, after the Run is made, because the Run's reset comes first. After
 * the filter call, leftovers compares the counts with the first ones, so what was made before the
 * Run must still be alive then.
 */
#include "fuzz_host.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kernel/services.h"
#include "testkit/placed_load.h"

namespace fuzzhost {

namespace {

// Takes the error_code form because an exception leaving an exit handler would end the process.
void removeScratchDirectory() {
  std::error_code ignored;
  std::filesystem::remove_all(scratchDirectory(), ignored);
}

}  // namespace

const std::string& scratchDirectory() {
  // Kept for the life of the process: the exit handler that removes the
  // directory runs after static objects are gone.
  static const std::string* directory = [] {
#if defined(_WIN32)
    // One temporary folder for every process of the user (or Wine prefix).
    std::filesystem::path path = std::filesystem::temp_directory_path();
    path /= "dibflt-fuzz-" + std::to_string(_getpid());
#else
    // Memory-backed /dev/shm where there is one: the file is rewritten for every input.
    const char* base = std::getenv("TMPDIR");
    std::error_code ignored;
    const char* fallback = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    // A non-empty TMPDIR wins even where /dev/shm exists.
    std::filesystem::path path = (base != nullptr && *base != '\0') ? base : fallback;
    path /= "dibflt-fuzz-" + std::to_string(getpid());
#endif
    std::filesystem::create_directories(path);
    std::atexit(removeScratchDirectory);
    return new std::string(path.string());
  }();
  return *directory;
}

std::string scratchPath(const char* fileName) {
  return (std::filesystem::path(scratchDirectory()) / fileName).string();
}

bool writeDiskFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // With size 0 nothing is written, and fopen has already left an empty file.
  const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
  // fclose comes first so that the file is closed after a short write too; it also reports bytes
  // that fail to flush.
  return std::fclose(file) == 0 && whole;
}

void putMemoryFile(const std::string& name, const uint8_t* data, size_t size) {
  standin::addMemoryFile(name, data, size);
}

std::vector<uint8_t> memoryFile(const std::string& name) {
  std::vector<uint8_t> bytes;
  // A missing file and an empty one look the same to the caller.
  if (!standin::memoryFileBytes(name, bytes)) bytes.clear();
  return bytes;
}

void removeMemoryFile(const std::string& name) { standin::removeMemoryFile(name); }

bool describeFile(const std::string& name, int32_t page, ImageFileInfo* info, int32_t* result) {
  *info = ImageFileInfo{};
  FileOptions options{};
  options.page = page;
  const int32_t file = krnFileOpen(name.c_str(), FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
  // Here *info is already zeroed, but *result keeps its old value.
  if (file == FILE_INVALID_HANDLE) return false;
  *result = testkit::describeOpenFile(file, options, *info);
  krnFileClose(file);
  return true;
}

void resetControls() {
  standin::resetControls();
  standin::setCallLogging(false);
}

Run::Run() {
  resetControls();
  before_ = standin::liveCounts();
}

// Keeps a fault or a missing service set during this run from reaching the next one.
Run::~Run() { resetControls(); }

const char* Run::leftovers() {
  const standin::LiveCounts after = standin::liveCounts();
  // Tests for equality, so an object from before the Run that was released meanwhile is reported
  // too.
  if (after == before_) return nullptr;
  message_ = "kernel objects left behind: handles " +
             std::to_string(after.openHandles - before_.openHandles) + ", blocks " +
             std::to_string(after.memoryBlocks - before_.memoryBlocks) + ", bitmaps " +
             std::to_string(after.bitmaps - before_.bitmaps) + ", locks " +
             std::to_string(after.locks - before_.locks);
  // The text belongs to this Run and goes away with it.
  return message_.c_str();
}

bool patternIntact(const void* record, size_t offset, size_t count) {
  const uint8_t* bytes = static_cast<const uint8_t*>(record) + offset;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != RECORD_PATTERN) return false;
  }
  return true;
}

bool drawFault(uint8_t selector, uint8_t nth, standin::Fault* fault) {
  // Three quarters of the inputs run without a fault, so that the fuzzer
  // spends most of its time on the formats themselves.
  if (selector < 192 || nth == 0) return false;
  // The order decides which service a stored input selects, so moving or adding entries changes
  // what saved inputs do.
  static constexpr standin::Service kServices[] = {
      standin::Service::FileOpen,       standin::Service::FileRead,     standin::Service::FileSeek,
      standin::Service::FileWrite,      standin::Service::MemAlloc,     standin::Service::BitmapInit,
      standin::Service::BitmapAllocate, standin::Service::BitmapCreate, standin::Service::ApplyMask,
      standin::Service::MaskFromBitmap,
  };
  // Leaves 0 to 63: bit 0 picks the kind, bits 1 to 4 the service, bit 5 any service. Selector 215
  // with nth 9 gives 23, so index 11 % 10 = 1, FileRead, Short, with value 1 + 9 % 7 = 3.
  const uint8_t pick = static_cast<uint8_t>(selector - 192);
  fault->anyService = (pick & 0x20) != 0;
  fault->service = kServices[((pick >> 1) & 0xF) % std::size(kServices)];
  fault->nth = nth;
  fault->kind = (pick & 0x1) != 0 ? standin::FaultKind::Short : standin::FaultKind::Fail;
  fault->value = fault->kind == standin::FaultKind::Short ? 1 + (nth % 7) : 0;
  fault->repeat = false;
  return true;
}

}  // namespace fuzzhost
