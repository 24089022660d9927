// The run of a planned batch: its pending jobs converted by several workers
// at once, each taking the next job until none is left; one file's failure
// stops no other.
#pragma once

#include <functional>
#include <vector>

#include "batch_job.h"
#include "convert_batch.h"

class FilterLibrary;

// Converts every pending job of `jobs` as `order` says, on up to
// order.workers workers, and calls `done` (from the worker's thread) with each
// job once it converted, failed or was skipped.
void runJobs(const FilterLibrary& filter, const BatchOrder& order, std::vector<Job>& jobs,
             const std::function<void(const Job&)>& done);
