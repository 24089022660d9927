// Test controls of the stand-in kernel: live counts, injected faults, a call
// log and services-table gaps. Hosts (tests, fuzzers, benchmarks, the tool)
// use them; the filter never does. They are process-wide and safe to use from
// any thread; calls from several threads are numbered in the order they reach
// the kernel, so faults by call number are for operations run one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../kernel/services.h"

namespace standin {

// Every service the kernel offers, numbered for counts, faults and the log.
enum class Service : int32_t {
  FileOpen,
  FileClose,
  FileRead,
  FileSeek,
  FileWrite,
  MemAlloc,
  MemFree,
  BitmapInit,
  BitmapAllocate,
  BitmapCreate,
  BitmapFree,
  BitmapLock,
  BitmapUnlock,
  BitmapWriteRow,
  BitmapReadRow,
  BitmapSetPalette,
  StandardPalette,
  BitmapFill,
  GetServiceTable,
  ApplyMask,       // services-table slot svcApplyMask
  MaskFromBitmap,  // services-table slot svcMaskFromBitmap
  Count
};
DIBKRN_API const char* serviceName(Service service);

// What is alive right now; a clean operation leaves all four at 0
// (apart from what the host itself holds).
struct LiveCounts {
  int32_t openHandles = 0;
  int32_t memoryBlocks = 0;
  int32_t bitmaps = 0;  // descriptors with pixel storage
  int32_t locks = 0;    // outstanding krnBitmapLock calls
  bool operator==(const LiveCounts&) const = default;
};
DIBKRN_API LiveCounts liveCounts();

// The most bytes held in live memory blocks (krnMemAlloc) at one time since the
// last resetPeakBlockBytes, which starts the count again from what is live now.
DIBKRN_API int64_t peakBlockBytes();
DIBKRN_API void resetPeakBlockBytes();

// Gives the spare mappings that large blocks and bitmaps freed earlier left
// for reuse back to the system, so that the next ones are memory never touched
// before, as in a process that has just started (no-op where there are none).
DIBKRN_API void releaseSpareBlocks();

// How an injected fault changes one call.
enum class FaultKind : int32_t {
  Fail,   // the service's failure: null block, -1 handle/position, 0 bytes, result `value`
  Short,  // reads and writes move `value` bytes fewer than asked (at least 0)
};
struct Fault {
  // Which call: the nth call (1-based) of `service`, or with anyService the
  // nth call of any service counted together (the call log's numbering).
  Service service = Service::FileRead;
  bool anyService = false;
  int32_t nth = 1;
  FaultKind kind = FaultKind::Fail;
  int32_t value =
      0;  // Fail: result for services that return a code (0 = the natural failure); Short: bytes fewer
  bool repeat = false;  // also fault every later call of the same service
};
DIBKRN_API void injectFault(const Fault& fault);  // several may be active at once
DIBKRN_API void clearFaults();

// One logged call: the service, its arguments as 32-bit words, its result.
struct CallRecord {
  Service service;
  std::vector<uint32_t> args;
  int32_t result;
  bool faulted;
};
DIBKRN_API void setCallLogging(bool enabled);
DIBKRN_API std::vector<CallRecord> callLog();  // a copy: other threads may go on logging
DIBKRN_API void clearCallLog();
DIBKRN_API int32_t totalCalls();                // calls since the last reset
DIBKRN_API int32_t callCount(Service service);  // calls of one service since the last reset

// The logged calls of one service, in order, and the sequence of services logged.
DIBKRN_API std::vector<CallRecord> callsOf(Service service);
DIBKRN_API std::vector<Service> loggedServices();

// Faults of the file layer's own writes. Every open file gathers small writes
// in a buffer of its own and hands them to the file system in one flush (when
// the buffer is full, before a read, a seek outside it, an end-of-file write,
// and at krnFileClose). A flush fault fails the nth flush (1-based, all files
// counted together since the last reset) or lets `value` bytes fewer through
// (at least 1 fewer). The call that caused the flush reports it as its own
// failure (krnFileWrite a short count, krnFileRead 0, krnFileSeek -1, the
// end-of-file write -1, krnFileClose -1), every later call on that handle fails
// too, and the file is named by failedWrites() (host.h).
struct FlushFault {
  int32_t nth = 1;
  FaultKind kind = FaultKind::Fail;
  int32_t value = 0;    // Short: bytes fewer
  bool repeat = false;  // also fault every later flush
};
DIBKRN_API void injectFlushFault(const FlushFault& fault);  // cleared by clearFaults
DIBKRN_API int32_t flushCount();                            // flushes since the last reset

// Bytes of the read-ahead and write-behind buffer of files opened from now on;
// 0 or less restores the default (64 KiB). Small buffers flush often, so that
// a sweep can fail a flush in many places. resetControls restores the default.
DIBKRN_API void setFileBufferSize(int32_t bytes);

// ---- Files served from memory ------------------------------------------------
// A file registered here is what krnFileOpen opens under exactly that name,
// in place of the file system, whatever the open flags (it exists, so the
// create flag changes nothing). It is read, written, positioned and ended
// through the same buffered layer and the same calls as any file, with the same
// results and injected faults, and never touches the file system. `capacity`
// bounds its length as a full disk would (a flush past it stores what fits and
// fails); -1 means no bound below the 2 GiB that the 32-bit positions reach.
// Registering a name again replaces its bytes; handles already open keep the
// bytes they had opened. Safe to call from several threads.
DIBKRN_API void addMemoryFile(const std::string& name, const uint8_t* bytes, size_t size,
                              int64_t capacity = -1);
DIBKRN_API void addMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes,
                              int64_t capacity = -1);
// Its bytes as they are now (what open handles have flushed); false when no such file.
DIBKRN_API bool memoryFileBytes(const std::string& name, std::vector<uint8_t>& bytes);
// Forgets the file (open handles keep their bytes until they close); false when there was none.
DIBKRN_API bool removeMemoryFile(const std::string& name);
DIBKRN_API void removeMemoryFiles();

// Services-table slots the next krnGetServiceTable leaves null.
DIBKRN_API void setServiceSlotMissing(Service slot, bool missing);

// Clears faults (flush faults too), the log, the counters (flushes too), the
// missing slots and the buffer size; live counts and memory files stay.
// Logging is on after a reset (and at start); hosts that make many calls turn it off.
DIBKRN_API void resetControls();

// Notes on the fault kinds:
// - Only the services' own calls count, are logged and can be faulted; the
//   host-side helpers of host.h work on the kernel directly.
// - A faulted call changes nothing: a failed alloc allocates nothing, a failed
//   open opens nothing, a failed lock locks nothing. The releases (krnFileClose,
//   krnMemFree, krnBitmapFree, krnBitmapUnlock) always release; a fault only
//   changes their result, so a sweep never leaks through the kernel itself.
// - Short applies to krnFileRead, krnFileWrite, krnBitmapReadRow and
//   krnBitmapWriteRow: `value` bytes fewer (a value of 0 or less means 1 fewer),
//   and the file moves by the bytes that did pass. For other services it acts as Fail.
// - Fail results: krnFileOpen and krnFileSeek -1, krnFileRead 0, krnFileWrite 0
//   (-1 for the end-of-file write of 0 bytes), krnMemAlloc null, the bitmap
//   services -1, krnStandardPalette, krnGetServiceTable and the two slots 0; a
//   non-zero `value` replaces any of these codes (not the null of krnMemAlloc).
// - With anyService and repeat, every call from the nth on fails, whatever the service.

}  // namespace standin
