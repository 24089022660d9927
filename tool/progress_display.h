// The progress of a batch on stderr: on a terminal a bar redrawn in place
// (files done of total, files per second, time left) with a line for each
// failure above it; elsewhere only the failure lines; or nothing at all.
// Safe to call from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>

enum class ProgressMode {
  Bar,           // stderr is a terminal
  FailuresOnly,  // stderr is a file or a pipe
  Silent,        // --quiet
};

// True when the process's stderr is a terminal.
bool stderrIsTerminal();

class ProgressDisplay {
 public:
  ProgressDisplay(std::ostream& err, size_t total, ProgressMode mode);
  // One more file done; `failure` (when not empty) is printed on a line of its own.
  void fileDone(const std::string& failure = "");
  // Draws the bar a last time and ends its line.
  void finish();

 private:
  void drawBar(bool force);
  void clearBar();

  std::ostream& err_;
  const size_t total_;
  const ProgressMode mode_;
  std::mutex lock_;
  size_t done_ = 0;
  bool barShown_ = false;
  size_t shownLength_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};
