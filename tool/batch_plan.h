// The plan of a batch: its inputs (files, folders' picture files, listed
// files) turned into jobs, each with the output it writes under the output
// folder, before anything is converted. An input that can't be planned (a
// missing file, a listed path with no place under the folder, an output that
// two inputs would write) becomes a failed job, reported with the others.
#pragma once

#include <vector>

#include "batch_job.h"
#include "convert_batch.h"

// The jobs of `order`, of its shard only when it has one, in the order its
// inputs were given and their folders list them. The output folder exists.
std::vector<Job> planBatch(const BatchOrder& order);
