/*
 * Shows on a stream how many files are done, as one line redrawn in place, with failure messages
 * printed above it. The public methods take lock_ and then call clearBar and drawBar, which do not
 * lock and rely on the caller holding it. The count, the last draw time and the length of the
 * shown line are shared under that lock, so fileDone can be called from several threads. finish
 * ends the line once the work is over.
 */
#include "progress_display.h"

#include <cstdio>
#include <ostream>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int BAR_CELLS = 30;
// The bar is redrawn at most this often, however fast the files go.
constexpr std::chrono::milliseconds REDRAW_EVERY{100};

std::string clockText(double seconds) {
  // Rounds to the nearest second before splitting, so 59.6 becomes 60 and reads "1:00", and 3725
  // reads "1:02:05".
  const long total = static_cast<long>(seconds + 0.5);
  const long hours = total / 3600;
  const long minutes = total / 60 % 60;
  const long rest = total % 60;
  char text[32];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", minutes, rest);
  }
  return text;
}

}  // namespace

bool stderrIsTerminal() {
#if defined(_WIN32)
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

ProgressDisplay::ProgressDisplay(std::ostream& err, size_t total, ProgressMode mode)
    : err_(err), total_(total), mode_(mode), start_(std::chrono::steady_clock::now()), lastDrawn_(start_) {
  const std::lock_guard<std::mutex> hold(lock_);
  drawBar(true);
}

void ProgressDisplay::fileDone(const std::string& failure) {
  const std::lock_guard<std::mutex> hold(lock_);
  ++done_;
  if (!failure.empty() && mode_ != ProgressMode::Silent) {
    // The bar is wiped first so that the message starts on a clean line, then drawn again below
    // it.
    clearBar();
    err_ << failure << "\n";
    drawBar(true);
    return;
  }
  // The last file forces a draw; otherwise the time limit could leave the bar short of the full
  // count.
  drawBar(done_ == total_);
}

void ProgressDisplay::finish() {
  const std::lock_guard<std::mutex> hold(lock_);
  drawBar(true);
  if (barShown_) err_ << "\n";
  barShown_ = false;
  err_.flush();
}

void ProgressDisplay::clearBar() {
  // Back to the start of the line, the bar overwritten with spaces (any console understands it).
  if (barShown_) err_ << "\r" << std::string(shownLength_, ' ') << "\r";
  barShown_ = false;
}

void ProgressDisplay::drawBar(bool force) {
  if (mode_ != ProgressMode::Bar) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDrawn_ < REDRAW_EVERY) return;
  lastDrawn_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done_) / elapsed : 0;
  // Whole cells only: 7 of 20 files fill 7 * 30 / 20 = 10. A total of 0 shows a full bar and
  // avoids dividing by zero. done_ must not pass total_, as the count of dots below is unsigned.
  const size_t filled = total_ == 0 ? BAR_CELLS : done_ * BAR_CELLS / total_;
  std::string bar = "[" + std::string(filled, '#') + std::string(BAR_CELLS - filled, '.') + "]";
  char figures[128];
  std::snprintf(figures, sizeof figures, " %zu/%zu files  %.1f files/s", done_, total_, rate);
  std::string line = bar + figures;
  if (done_ < total_ && rate > 0) {
    // With 50 files done in 10 seconds the rate is 5, so 20 remaining files show 4 seconds left.
    line += "  " + clockText(static_cast<double>(total_ - done_) / rate) + " left";
  } else if (done_ == total_) {
    line += "  " + clockText(elapsed) + " taken";
  }
  // The length is taken before padding: a 55-character line after one of 60 gets 5 spaces to cover
  // the old tail, and 55 is remembered.
  const size_t length = line.size();
  if (length < shownLength_) line += std::string(shownLength_ - length, ' ');
  err_ << "\r" << line;
  err_.flush();
  shownLength_ = length;
  barShown_ = true;
}
