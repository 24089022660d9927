/*
 * Words a failure the same way for the live progress and the closing summary. Jobs the plan
 * already failed go through reportPlanFailures, since runJobs passes over them; the others reach
 * reportJobDone one at a time. reportSummary then counts from the states left in the jobs, so no
 * running totals are kept.
 */
#include "batch_report.h"

#include <ostream>
#include <string>

namespace {

std::string failureLine(const Job& job) { return "failed: " + job.failure; }

}  // namespace

ProgressMode batchProgressMode(bool quiet) {
  if (quiet) return ProgressMode::Silent;
  return stderrIsTerminal() ? ProgressMode::Bar : ProgressMode::FailuresOnly;
}

void reportPlanFailures(ProgressDisplay& progress, const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    if (job.state == JobState::Failed) progress.fileDone(failureLine(job));
  }
}

void reportJobDone(ProgressDisplay& progress, const Job& job) {
  progress.fileDone(job.state == JobState::Failed ? failureLine(job) : "");
}

bool reportSummary(std::ostream& out, const std::vector<Job>& jobs) {
  size_t converted = 0;
  size_t failures = 0;
  size_t skipped = 0;
  // A job still Pending falls in none of the three counts, so they add up to jobs.size() only
  // after the run.
  for (const Job& job : jobs) {
    converted += job.state == JobState::Converted ? 1 : 0;
    failures += job.state == JobState::Failed ? 1 : 0;
    skipped += job.state == JobState::Skipped ? 1 : 0;
  }
  out << "converted " << converted << ", failed " << failures << ", skipped " << skipped << "\n";
  for (const Job& job : jobs) {
    if (job.state == JobState::Failed) out << "  " << failureLine(job) << "\n";
  }
  for (const Job& job : jobs) {
    if (job.state == JobState::Skipped) out << "  skipped: " << job.input << ": " << job.skipReason << "\n";
  }
  return failures == 0;
}
