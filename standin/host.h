// The host side of the stand-in kernel, for the tool, the tests, the fuzzers
// and the benchmarks, in one include: files that lost data, files lent to the
// kernel, bitmaps the host owns, the load row callback and the save callbacks. None of these calls is
// counted, logged or faulted by the test controls.
#pragma once

#include "file_losses.h"
#include "host_bitmaps.h"
#include "lent_files.h"
#include "row_placement.h"
#include "save_side.h"
