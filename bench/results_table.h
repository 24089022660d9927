// What one run measured, gathered from Google Benchmark's reports so that the
// ratio benchmarks can use the references of the same run, and the closing
// table of figures, ratios and targets.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct Measurement {
  double secondsPerIteration = 0;  // wall-clock time
  std::map<std::string, double> counters;
};

class Results {
 public:
  void record(const std::string& name, const Measurement& measurement) { byName_[name] = measurement; }
  std::optional<Measurement> find(const std::string& name) const;
  std::optional<double> seconds(const std::string& name) const;

 private:
  std::map<std::string, Measurement> byName_;
};

// The console reporter, also keeping every finished run in the results.
class CapturingReporter : public benchmark::ConsoleReporter {
 public:
  explicit CapturingReporter(Results& results) : results_(results) {}
  void ReportRuns(const std::vector<Run>& reports) override;
  // Benchmarks that stopped with an error: an operation they measure failed.
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  Results& results_;
  std::vector<std::string> failures_;
};

// What a row of the table tells and which target it answers.
enum class Target {
  None,
  FasterThanStb,    // 1.5 times the speed of stb_image or more
  HalfOfMemcpy,     // half the speed of memcpy of the file bytes or more
  DecodeGigapixel,  // 1e9 pixels per second or more
  EncodeRle8,       // run-length saves at 8 bits: 6e8 pixels per second or more
  EncodeRle4,       // run-length saves at 4 bits: 3e8 pixels per second or more
  FlatMemory,       // peak allocation independent of the height
};

struct TableRow {
  std::string benchmark;
  int64_t bytes = 0;   // bytes processed per iteration
  int64_t pixels = 0;  // pixels per iteration
  std::string memcpyReference;
  std::string stbReference;
  std::vector<Target> targets;
  std::string memoryGroup;  // rows of one height series share it
};

// N workers of a batch should convert at least this share of N times the files per second of one.
inline constexpr double SCALING_TARGET_SHARE = 0.7;
// A BMP batch at N workers is held to at least this share of the file system's own rate for its outputs.
inline constexpr double CEILING_TARGET_SHARE = 0.8;

// A batch conversion by some workers, against the same batch by one.
struct ScalingRow {
  std::string benchmark;
  std::string oneWorker;
  unsigned workers = 1;
  int32_t files = 0;  // files per iteration
  // The file system's own ceiling for the same outputs at N (batch/bmp-files-only/N), or
  // empty: the target is then the smaller of 0.7 x N x one worker's rate and 0.8 x its rate.
  std::string ceiling;
};

class Table {
 public:
  void add(const TableRow& row) { rows_.push_back(row); }
  void addScaling(const ScalingRow& row) { scaling_.push_back(row); }
  // Writes the table as Markdown and says for each target whether it was met;
  // then the batch conversions, files per second against 0.7 x N x one worker's.
  void write(const Results& results, std::ostream& out) const;

 private:
  void writeScaling(const Results& results, std::ostream& out) const;
  std::vector<TableRow> rows_;
  std::vector<ScalingRow> scaling_;
};

}  // namespace bench
