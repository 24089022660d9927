// The host side of the stand-in kernel, for the tool, the tests, the fuzzers
// and the benchmarks, in one include: files that failed to store written
// bytes, open files offered to the kernel, bitmaps the host owns, the load row
// callback and the save callbacks. None of these calls is counted, logged or
// faulted by the test controls.
#pragma once

#include "failed_writes.h"
#include "host_bitmaps.h"
#include "offered_files.h"
#include "row_placement.h"
#include "save_side.h"
