// One file of a batch: its input, the output it writes and what became of it.
#pragma once

#include <string>
#include <utility>

enum class JobState { Pending, Converted, Failed, Skipped };

struct Job {
  std::string input;
  std::string output;
  std::string relative;  // the output's path under the output folder (no "." or ".." in it)
  JobState state = JobState::Pending;
  std::string failure;        // Failed: "<file>: why", always naming the file it is about first
  std::string skipReason;     // Skipped: why
  bool outputAbsent = false;  // not in its folder's listing when the batch was planned
};

// Fails `job` with `message`, which names its file first ("<file>: why").
inline void failJob(Job& job, std::string message) {
  job.state = JobState::Failed;
  job.failure = std::move(message);
}

// Fails `job` for `why`, a reason about `file` that does not name it.
inline void failJob(Job& job, const std::string& file, const std::string& why) {
  failJob(job, file + ": " + why);
}
