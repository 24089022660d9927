// The exported bitmap services: each reports itself to the test controls,
// then asks the workers of bitmaps.cpp.
#include <algorithm>
#include <cstring>

#include "call_hooks.h"
#include "kernel_internal.h"

using namespace standin;
using namespace standin::detail;

namespace {

// Rows are reached only between lock and unlock, and only inside the storage.
uint8_t* lockedRow(BitmapDescriptor* bitmap, int32_t row) {
  // Works on storage rows as numbered in memory; the descriptor's row order plays no part here.
  // Both row services get null for an unknown bitmap, one without pixels or one not locked, and
  // turn that into KRN_FAILED.
  BitmapState state;
  if (!readBitmapState(bitmap, state) || state.pixels == nullptr || state.lockCount <= 0) return nullptr;
  if (row < 0 || row >= bitmap->height || bitmap->bytesPerLine <= 0) return nullptr;
  // Multiplied in 64 bits, since a row number times the row length can exceed 32 bits.
  const uint64_t offset = static_cast<uint64_t>(row) * static_cast<uint64_t>(bitmap->bytesPerLine);
  // The descriptor's fields lie in the caller's memory and may have changed since allocation, so
  // the row is measured against the size kept in the kernel's record. With 4 rows of 32 bytes,
  // pixelBytes is 128: row 3 ends at 96 + 32 = 128 and passes. Were bytesPerLine now 36, row 3
  // would end at 108 + 36 = 144 and be refused.
  if (offset + static_cast<uint64_t>(bitmap->bytesPerLine) > state.pixelBytes) return nullptr;
  return state.pixels + offset;
}

// A fault that carries no value of its own still has to look like a failure, so 0 becomes
// KRN_FAILED.
int32_t faultResult(const CallDecision& decision) {
  return decision.value != 0 ? decision.value : KRN_FAILED;
}

}  // namespace

extern "C" {

// Sets up the descriptor only; pixels come later from krnBitmapAllocate, and rows can't be reached
// before that and a lock.
DIBKRN_API int32_t DIB_CALL krnBitmapInit(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t width,
                                          int32_t height, int32_t bitsPerPixel) {
  const CallDecision decision =
      beginCall(Service::BitmapInit,
                {word(bitmap), word(descriptorSize), word(width), word(height), word(bitsPerPixel)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, initBitmap(bitmap, descriptorSize, width, height, bitsPerPixel));
}

DIBKRN_API int32_t DIB_CALL krnBitmapAllocate(BitmapDescriptor* bitmap, int32_t mode) {
  const CallDecision decision = beginCall(Service::BitmapAllocate, {word(bitmap), word(mode)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  // Checked after the fault, so an injected result wins over a wrong mode. The bitmap is left
  // untouched in either case.
  if (mode != BITMAP_ALLOCATE_ROWS) return endCall(decision, KRN_FAILED);
  return endCall(decision, allocateBitmap(bitmap));
}

DIBKRN_API int32_t DIB_CALL krnBitmapCreate(BitmapDescriptor* bitmap, int32_t descriptorSize, int32_t kind,
                                            int32_t width, int32_t height, int32_t bitsPerPixel,
                                            int32_t reserved1, const RgbQuad* colours, int32_t rowOrder,
                                            int32_t reserved2, int32_t reserved3) {
  // All eleven arguments are reported, but kind and the three reserved ones don't reach
  // createBitmap and have no effect on the bitmap.
  const CallDecision decision =
      beginCall(Service::BitmapCreate, {word(bitmap), word(descriptorSize), word(kind), word(width),
                                        word(height), word(bitsPerPixel), word(reserved1), word(colours),
                                        word(rowOrder), word(reserved2), word(reserved3)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision,
                 createBitmap(bitmap, descriptorSize, width, height, bitsPerPixel, colours, rowOrder));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnBitmapFree(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapFree, {word(bitmap)});
  // Done before the fault is looked at, so the storage and the live-bitmap count are settled even
  // when the caller is told the call failed.
  const int32_t result = freeBitmap(bitmap);
  return endCall(decision, decision.fault ? faultResult(decision) : result);
}

DIBKRN_API int32_t DIB_CALL krnBitmapLock(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapLock, {word(bitmap)});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, lockBitmap(bitmap));
}

// A release always releases; a fault only changes the result.
DIBKRN_API int32_t DIB_CALL krnBitmapUnlock(BitmapDescriptor* bitmap) {
  const CallDecision decision = beginCall(Service::BitmapUnlock, {word(bitmap)});
  // The lock count drops even under a fault, so a caller that gives up on the error leaves no lock
  // behind.
  const int32_t result = unlockBitmap(bitmap);
  return endCall(decision, decision.fault ? faultResult(decision) : result);
}

DIBKRN_API int32_t DIB_CALL krnBitmapWriteRow(BitmapDescriptor* bitmap, const void* buffer, int32_t row,
                                              int32_t bytes) {
  const CallDecision decision =
      beginCall(Service::BitmapWriteRow, {word(bitmap), word(buffer), word(row), word(bytes)});
  // Only a Fail fault stops the call here. Other kinds go on to the copy, where they cut the byte
  // count and the call still returns KRN_OK.
  if (decision.fault && decision.kind == FaultKind::Fail) return endCall(decision, faultResult(decision));
  uint8_t* target = lockedRow(bitmap, row);
  if (target == nullptr || buffer == nullptr || bytes < 0) return endCall(decision, KRN_FAILED);
  // A longer request is cut to one row so it can't run into the next. A shorter one leaves the
  // rest of the stored row as it was, and 0 bytes succeeds without copying.
  int32_t count = std::min(bytes, bitmap->bytesPerLine);
  if (decision.fault) count = shortenedCount(decision, count);
  std::memcpy(target, buffer, static_cast<size_t>(count));
  return endCall(decision, KRN_OK);
}

DIBKRN_API int32_t DIB_CALL krnBitmapReadRow(BitmapDescriptor* bitmap, void* buffer, int32_t row,
                                             int32_t bytes) {
  const CallDecision decision =
      beginCall(Service::BitmapReadRow, {word(bitmap), word(buffer), word(row), word(bytes)});
  if (decision.fault && decision.kind == FaultKind::Fail) return endCall(decision, faultResult(decision));
  const uint8_t* source = lockedRow(bitmap, row);
  if (source == nullptr || buffer == nullptr || bytes < 0) return endCall(decision, KRN_FAILED);
  // At most one row is handed out, padding included; bytes of the caller's buffer beyond the count
  // are not written.
  int32_t count = std::min(bytes, bitmap->bytesPerLine);
  if (decision.fault) count = shortenedCount(decision, count);
  std::memcpy(buffer, source, static_cast<size_t>(count));
  return endCall(decision, KRN_OK);
}

DIBKRN_API int32_t DIB_CALL krnBitmapSetPalette(BitmapDescriptor* bitmap, const RgbQuad* colours,
                                                int32_t count) {
  const CallDecision decision =
      beginCall(Service::BitmapSetPalette, {word(bitmap), word(colours), word(count)});
  // A faulted call leaves the old palette in place.
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, setBitmapPalette(bitmap, colours, count));
}

DIBKRN_API int32_t DIB_CALL krnStandardPalette(RgbQuad* colours, int32_t bitsPerPixel) {
  const CallDecision decision = beginCall(Service::StandardPalette, {word(colours), word(bitsPerPixel)});
  // Unlike the bitmap services, this one returns the fault's value as it is, 0 included, without
  // falling back to KRN_FAILED.
  if (decision.fault) return endCall(decision, decision.value);
  return endCall(decision, standardPalette(colours, bitsPerPixel));
}

DIBKRN_API int32_t DIB_CALL krnBitmapFill(BitmapDescriptor* bitmap, uint32_t colour) {
  // The colour is already a 32-bit word and is reported as passed, with its tag byte.
  const CallDecision decision = beginCall(Service::BitmapFill, {word(bitmap), colour});
  if (decision.fault) return endCall(decision, faultResult(decision));
  return endCall(decision, fillBitmap(bitmap, colour));
}

}  // extern "C"
