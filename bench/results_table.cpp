/*
 * Turns a benchmark run into a Markdown report of speeds, ratios and met targets. The reporter
 * stores finished runs by name in a shared Results while still printing them to the console. Table
 * then looks up its own rows and their reference rows by the same names, so it has to be written
 * after the benchmarks have run. A name without a usable measurement gives an empty optional,
 * which ends as a skipped row, a blank cell or "not measured".
 */
#include "results_table.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace bench {

std::optional<Measurement> Results::find(const std::string& name) const {
  auto found = byName_.find(name);
  if (found == byName_.end()) return std::nullopt;
  return found->second;
}

// Returns a value only when it is above zero, so callers can divide by it without a check of their
// own.
std::optional<double> Results::seconds(const std::string& name) const {
  auto found = find(name);
  if (!found || found->secondsPerIteration <= 0) return std::nullopt;
  return found->secondsPerIteration;
}

// Keys each result by function name alone, without suffixes the library appends such as real_time,
// so table rows find it under the name it was registered with. Recording overwrites: a median
// reported after its repetitions replaces them.
void CapturingReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    if (run.error_occurred) failures_.push_back(run.run_name.function_name + ": " + run.error_message);
    // Also keeps the division below from dividing by zero iterations.
    if (run.error_occurred || run.iterations == 0) continue;
    // With repetitions the median stands for the benchmark; otherwise the one run does.
    bool aggregate = run.run_type == Run::RT_Aggregate;
    if (aggregate && run.aggregate_name != "median") continue;
    Measurement measurement;
    measurement.secondsPerIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
    for (const auto& [name, counter] : run.counters) measurement.counters[name] = counter.value;
    results_.record(run.run_name.function_name, measurement);
  }
  // The console gets the full list, including failed runs and the aggregates skipped above.
  ConsoleReporter::ReportRuns(reports);
}

namespace {

// The pattern must consume exactly one double; text beyond 63 characters is cut off.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// The figures here are only labels. The comparisons in Table::write hold the same limits as
// numbers, so change both together.
const char* targetText(Target target) {
  switch (target) {
    case Target::FasterThanStb: return ">= 1.5 x stb_image";
    case Target::HalfOfMemcpy: return ">= 0.5 x memcpy";
    case Target::DecodeGigapixel: return ">= 1 Gpixel/s";
    case Target::EncodeRle8: return ">= 600 Mpixel/s";
    case Target::EncodeRle4: return ">= 300 Mpixel/s";
    case Target::FlatMemory: return "peak independent of height";
    case Target::None: break;
  }
  return "";
}

}  // namespace

void Table::write(const Results& results, std::ostream& out) const {
  // Peak allocation of each height series: the largest against the smallest.
  std::map<std::string, std::pair<double, double>> memoryRange;
  // This pass must finish before any row is printed, since a row's verdict depends on its whole
  // group. Peaks of 100, 140 and 120 leave the range (100, 140).
  for (const TableRow& row : rows_) {
    if (row.memoryGroup.empty()) continue;
    auto measured = results.find(row.benchmark);
    if (!measured || !measured->counters.count("peak_bytes")) continue;
    double peak = measured->counters.at("peak_bytes");
    auto [slot, fresh] = memoryRange.try_emplace(row.memoryGroup, peak, peak);
    if (!fresh) slot->second = {std::min(slot->second.first, peak), std::max(slot->second.second, peak)};
  }

  out << "| benchmark | ms/iter | MB/s | Mpixel/s | vs memcpy | vs stb_image | peak bytes | target | met |\n";
  out << "|---|---:|---:|---:|---:|---:|---:|---|---|\n";
  for (const TableRow& row : rows_) {
    auto measured = results.find(row.benchmark);
    if (!measured) continue;
    double seconds = measured->secondsPerIteration;
    auto memcpySeconds = results.seconds(row.memcpyReference);
    auto stbSeconds = results.seconds(row.stbReference);
    std::optional<double> vsMemcpy, vsStb;
    // Time of the reference over time of the row, so higher is faster: memcpy at 2 ms against a
    // row at 4 ms gives 0.5, which just meets HalfOfMemcpy.
    if (memcpySeconds && seconds > 0) vsMemcpy = *memcpySeconds / seconds;
    if (stbSeconds && seconds > 0) vsStb = *stbSeconds / seconds;
    double pixelRate = seconds > 0 ? static_cast<double>(row.pixels) / seconds : 0;
    std::string peak =
        measured->counters.count("peak_bytes") ? format("%.0f", measured->counters.at("peak_bytes")) : "";
    std::string targets, met;
    for (Target target : row.targets) {
      // Stays empty when the needed reference is absent, which prints "not measured" rather than a
      // failure.
      std::optional<bool> reached;
      switch (target) {
        case Target::FasterThanStb:
          if (vsStb) reached = *vsStb >= 1.5;
          break;
        case Target::HalfOfMemcpy:
          if (vsMemcpy) reached = *vsMemcpy >= 0.5;
          break;
        case Target::DecodeGigapixel: reached = pixelRate >= 1e9; break;
        case Target::EncodeRle8: reached = pixelRate >= 6e8; break;
        case Target::EncodeRle4: reached = pixelRate >= 3e8; break;
        case Target::FlatMemory: {
          auto range = memoryRange.find(row.memoryGroup);
          // Flat means exactly equal peaks; one byte of difference gives "NO".
          if (range != memoryRange.end()) reached = range->second.first == range->second.second;
          break;
        }
        case Target::None: break;
      }
      // Both strings get a separator together, so the nth verdict belongs to the nth target.
      if (!targets.empty()) targets += "; ", met += "; ";
      targets += targetText(target);
      met += !reached ? "not measured" : *reached ? "yes" : "NO";
    }
    out << "| " << row.benchmark << " | " << format("%.3f", seconds * 1e3) << " | "
        << format("%.0f", static_cast<double>(row.bytes) / seconds / 1e6) << " | "
        << (row.pixels ? format("%.0f", pixelRate / 1e6) : "") << " | "
        << (vsMemcpy ? format("%.3f", *vsMemcpy) : "") << " | " << (vsStb ? format("%.2f", *vsStb) : "")
        << " | " << peak << " | " << targets << " | " << met << " |\n";
  }
  writeScaling(results, out);
}

void Table::writeScaling(const Results& results, std::ostream& out) const {
  if (scaling_.empty()) return;
  out << "\n| batch | workers | files/s | speed-up | vs 0.7 x N x one worker (bmp: or 0.8 x files-only, the"
         " smaller) | met | load average |\n";
  out << "|---|---:|---:|---:|---:|---|---:|\n";
  for (const ScalingRow& row : scaling_) {
    auto measured = results.find(row.benchmark);
    auto seconds = results.seconds(row.benchmark);
    if (!measured || !seconds) continue;
    const auto load = measured->counters.find("load_avg");
    auto one = results.seconds(row.oneWorker);
    std::optional<double> speedUp;
    if (one) speedUp = *one / *seconds;
    // One worker is the rate the others are held to.
    std::optional<double> vsTarget;
    // Eight workers at a speed-up of 6 give 6 / (0.7 x 8) = 1.07, which passes.
    if (speedUp && row.workers > 1) vsTarget = *speedUp / (SCALING_TARGET_SHARE * row.workers);
    // Where the file system itself caps the outputs' rate, 0.8 x that cap suffices.
    if (auto ceiling = row.ceiling.empty() ? std::nullopt : results.seconds(row.ceiling);
        vsTarget && ceiling) {
      // The larger ratio belongs to the smaller target, so meeting either one is enough. A ceiling
      // of 0.08 s against a batch of 0.09 s gives 0.08 / (0.8 x 0.09) = 1.11.
      vsTarget = std::max(*vsTarget, *ceiling / (CEILING_TARGET_SHARE * *seconds));
    }
    out << "| " << row.benchmark << " | " << row.workers << " | "
        << format("%.0f", static_cast<double>(row.files) / *seconds) << " | "
        << (speedUp ? format("%.2f", *speedUp) : "") << " | " << (vsTarget ? format("%.2f", *vsTarget) : "")
        << " | "
        << (row.workers == 1 ? ""
            : !vsTarget      ? "not measured"
            : *vsTarget >= 1 ? "yes"
                             : "NO")
        << " | "
        << (load != measured->counters.end() && load->second >= 0 ? format("%.1f", load->second) : "")
        << " |\n";
  }
}

}  // namespace bench
