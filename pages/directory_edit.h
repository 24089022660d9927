// The two in-place edits of an icon or cursor directory: one entry more or
// one entry fewer, each moving the rest of the file by an entry's 16 bytes and
// correcting the image count and every image offset by the same step.
#pragma once

#include <cstdint>

// Opens the 16-byte gap for a new entry at `slot` in a directory of `count`
// images: everything from the slot's entry on moves 16 bytes towards the end,
// every other entry's image offset grows by 16 and the count by 1. The gap
// keeps its old bytes until the caller writes the new entry there.
// FLT_OK, or FLT_E_WRITE at the first positioning, read or write that falls short.
int32_t insertDirectoryEntry(int32_t file, int32_t slot, uint16_t count);

// Takes the entry of `page` out: everything behind it moves 16 bytes towards
// the start, the count drops by 1 and every remaining entry's image offset by 16.
// FLT_OK, or FLT_E_WRITE at the first positioning, read or write that falls short.
int32_t removeDirectoryEntry(int32_t file, int32_t page);
