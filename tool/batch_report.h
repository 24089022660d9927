// What a batch reports: on stderr, a line for each failure as it happens
// (under a progress bar on a terminal, nothing with --quiet); on stdout at
// the end, the summary: how many converted, failed and skipped, with a line
// for each failure and each skip.
#pragma once

#include <iosfwd>
#include <vector>

#include "batch_job.h"
#include "progress_display.h"

// The progress shown on stderr: none when quiet, a bar on a terminal, else the failure lines only.
ProgressMode batchProgressMode(bool quiet);

// The jobs that failed in the plan, shown before any file is converted.
void reportPlanFailures(ProgressDisplay& progress, const std::vector<Job>& jobs);

// One more job done: converted, skipped or failed (its failure line shown).
void reportJobDone(ProgressDisplay& progress, const Job& job);

// Writes the summary of the finished batch to `out`; true when no job failed.
bool reportSummary(std::ostream& out, const std::vector<Job>& jobs);
