#include "convert_batch.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "command.h"
#include "convert_file.h"
#include "progress_display.h"
#include "standin/file_names.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fs = std::filesystem;

namespace {

// Freed blocks of up to this many bytes stay in the process for the next file.
constexpr int KEPT_BLOCK_BYTES = 32 << 20;

enum class JobState { Pending, Converted, Failed, Skipped };

struct Job {
  std::string input;
  std::string output;
  std::string relative;  // the output's path under the output folder (no "." or ".." in it)
  JobState state = JobState::Pending;
  std::string reason;         // why it failed or was skipped
  bool outputAbsent = false;  // not in its folder's listing when the batch was planned
};

#if defined(_WIN32)
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
#endif

Job pendingJob(std::string input, const fs::path& outputDir, const fs::path& relative,
               const std::string& extension) {
  fs::path name = relative;
  name.replace_extension(standin::pathFromUtf8(extension));
  return {std::move(input), standin::utf8FromPath(outputDir / name), standin::utf8FromPath(name),
          JobState::Pending, ""};
}

Job failedJob(std::string input, std::string reason) {
  return {std::move(input), "", "", JobState::Failed, std::move(reason)};
}

// A listed file is written under its own path; it is not looked at before it is converted.
Job listedJob(std::string input, const fs::path& outputDir, const std::string& extension) {
  const std::optional<fs::path> place = listedPlace(input);
  if (!place) {
    return failedJob(std::move(input),
                     "a listed path that climbs out of its folder (\"..\") or names no file has no place "
                     "under the output folder");
  }
  return pendingJob(std::move(input), outputDir, *place, extension);
}

// The files of one folder in name order, with their paths relative to it.
void addFolder(const fs::path& folder, bool recursive, const fs::path& outputDir,
               const std::string& extension, std::vector<Job>& jobs) {
  std::error_code failed;
  const std::vector<fs::path> found = picturesInFolder(folder, recursive, failed);
  if (failed) {
    jobs.push_back(failedJob(standin::utf8FromPath(folder), failed.message()));
    return;
  }
  for (const fs::path& file : found) {
    jobs.push_back(pendingJob(standin::utf8FromPath(file), outputDir,
                              recursive ? file.lexically_relative(folder) : file.filename(), extension));
  }
}

// `name`, a path below the argument `typed`, with the separators the user typed:
// on Windows the paths the file system joins get a backslash, which goes
// back to a slash where `typed` has slashes only.
std::string withTypedSeparators(std::string name, const std::string& typed) {
#if defined(_WIN32)
  if (typed.find('/') != std::string::npos && typed.find('\\') == std::string::npos) {
    std::replace(name.begin(), name.end(), '\\', '/');
  }
#else
  (void)typed;
#endif
  return name;
}

std::vector<Job> planJobs(const BatchOrder& order) {
  const fs::path outputDir = standin::pathFromUtf8(order.outputDir);
  const std::string extension = outputExtension(order.format);
  std::vector<Job> jobs;
  for (const std::string& input : order.inputs) {
    const fs::path path = standin::pathFromUtf8(input);
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (fs::is_directory(status)) {
      const size_t first = jobs.size();
      addFolder(path, order.recursive, outputDir, extension, jobs);
      for (size_t i = first; i < jobs.size(); ++i) jobs[i].input = withTypedSeparators(jobs[i].input, input);
    } else if (fs::exists(status)) {
      jobs.push_back(pendingJob(input, outputDir, path.filename(), extension));
    } else {
      jobs.push_back(failedJob(input, "no such file or folder"));
    }
  }
  for (const std::string& input : order.listed) jobs.push_back(listedJob(input, outputDir, extension));
  for (Job& job : jobs) job.output = withTypedSeparators(job.output, order.outputDir);
  return jobs;
}

// Keeps the jobs of the order's shard; conflicts were refused over all the inputs
// first, so that each run fails exactly the files a single run would.
void keepShard(const BatchOrder& order, std::vector<Job>& jobs) {
  if (!order.shard) return;
  std::erase_if(jobs, [&](const Job& job) { return !inShard(job.input, *order.shard); });
}

// The file an output stands for, among the outputs of one output folder: names
// that differ only in case are one file on Windows.
std::string outputKey(const Job& job) {
#if defined(_WIN32)
  return lowerCase(job.relative);
#else
  return job.relative;
#endif
}

// Outputs that two inputs would write: each of those inputs fails before anything is written.
void refuseConflicts(std::vector<Job>& jobs) {
  std::unordered_map<std::string, std::vector<size_t>> byOutput;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (jobs[i].state != JobState::Pending) continue;
    byOutput[outputKey(jobs[i])].push_back(i);
  }
  for (const auto& [output, sharing] : byOutput) {
    if (sharing.size() < 2) continue;
    std::string names;
    for (size_t i : sharing) names += (names.empty() ? "" : ", ") + jobs[i].input;
    for (size_t i : sharing) {
      jobs[i].state = JobState::Failed;
      jobs[i].reason = "conflict: " + names + " would all be written to " + jobs[i].output;
    }
  }
}

// Marks the jobs that write straight into the output folder, and whose outputs
// it does not hold, as writing new files: read in one listing, where a look at
// each name would wait for the writers of the folder (Linux, whose staged files
// can then refuse a name taken meanwhile; elsewhere each output is looked at).
void markAbsentOutputs(const fs::path& outputDir, std::vector<Job>& jobs) {
#if defined(__linux__)
  std::unordered_set<std::string> present;
  std::error_code failed;
  for (fs::directory_iterator it(outputDir, failed), end; !failed && it != end; it.increment(failed)) {
    present.insert(standin::utf8FromPath(it->path().filename()));
  }
  if (failed) return;
  for (Job& job : jobs) {
    const bool inOutputDir = job.relative.find('/') == std::string::npos;
    if (job.state == JobState::Pending && inOutputDir) job.outputAbsent = present.count(job.relative) == 0;
  }
#else
  (void)outputDir;
  (void)jobs;
#endif
}

void skipExisting(Job& job) {
  job.state = JobState::Skipped;
  job.reason = job.output + " exists (--force replaces it)";
}

void convertJob(const FilterLibrary& filter, const BatchOrder& order, unsigned threadsEach, Job& job) {
  const fs::path output = standin::pathFromUtf8(job.output);
  std::error_code failed;
  if (!order.force && !job.outputAbsent && fs::exists(fs::symlink_status(output, failed))) {
    skipExisting(job);
    return;
  }
  // The output folder itself was made before the batch started.
  if (!job.outputAbsent) fs::create_directories(output.parent_path(), failed);
  if (failed) {
    job.state = JobState::Failed;
    job.reason = standin::utf8FromPath(output.parent_path()) + ": " + failed.message();
    return;
  }
  // A name taken since the listing is kept, as one taken before it would have been.
  const StagedFile::Existing existing =
      order.force ? StagedFile::Existing::Forced : StagedFile::Existing::Kept;
  const ConvertOutcome outcome =
      convertFile(filter, job.input, job.output, order.format, order.bits, order.load, existing, threadsEach);
  if (outcome.outputTaken) {
    skipExisting(job);
    return;
  }
  job.state = outcome.status == EXIT_DONE ? JobState::Converted : JobState::Failed;
  job.reason = outcome.message;
}

std::string failureLine(const Job& job) {
  // Messages name the file they are about; a plan failure names only the input.
  const bool named = job.reason.compare(0, job.input.size(), job.input) == 0 ||
                     (!job.output.empty() && job.reason.compare(0, job.output.size(), job.output) == 0);
  return "failed: " + (named ? job.reason : job.input + ": " + job.reason);
}

}  // namespace

std::string outputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::Ico: return ".ico";
    case OutputFormat::Cur: return ".cur";
    case OutputFormat::Png: return ".png";
    case OutputFormat::Bmp:
    case OutputFormat::BmpRle:
    case OutputFormat::Os2:
    case OutputFormat::Os2v2: break;
  }
  return ".bmp";
}

int runBatch(const FilterLibrary& filter, const BatchOrder& order, ToolContext& context) {
  std::error_code failed;
  fs::create_directories(standin::pathFromUtf8(order.outputDir), failed);
  if (failed || !fs::is_directory(standin::pathFromUtf8(order.outputDir))) {
    context.err << "dibtool convert: " << order.outputDir << ": "
                << (failed ? failed.message() : "not a folder") << "\n";
    return EXIT_USAGE;
  }
  std::vector<Job> jobs = planJobs(order);
  refuseConflicts(jobs);
  keepShard(order, jobs);
  if (!order.force) markAbsentOutputs(standin::pathFromUtf8(order.outputDir), jobs);

  const ProgressMode mode = order.quiet          ? ProgressMode::Silent
                            : stderrIsTerminal() ? ProgressMode::Bar
                                                 : ProgressMode::FailuresOnly;
  ProgressDisplay progress(context.err, jobs.size(), mode);
  for (const Job& job : jobs) {
    if (job.state == JobState::Failed) progress.fileDone(failureLine(job));
  }
#if defined(__GLIBC__)
  // Every file allocates and frees blocks of the same few sizes: taken from the
  // heap and kept there, they are reused, where blocks mapped and unmapped for
  // each file would have the workers wait on the page faults and mapping
  // changes of one another. Each worker takes them from an arena of its own
  // (glibc's default): the blocks of a megabyte or more that a 32-bit thread's
  // arena would map for itself, the kernel keeps in mappings of its own.
  mallopt(M_MMAP_THRESHOLD, KEPT_BLOCK_BYTES);
  mallopt(M_TRIM_THRESHOLD, 2 * KEPT_BLOCK_BYTES);
#endif
  // Each worker takes the next pending job until none is left; one file's failure stops no other.
  std::atomic<size_t> next{0};
  const unsigned workers =
      std::max(1u, std::min<unsigned>(order.workers, static_cast<unsigned>(jobs.size())));
  // The workers share the cores: with fewer files than cores each conversion takes several.
  const unsigned threadsEach = std::max(1u, order.workers / workers);
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& job = jobs[i];
      if (job.state != JobState::Pending) continue;
      convertJob(filter, order, threadsEach, job);
      progress.fileDone(job.state == JobState::Failed ? failureLine(job) : "");
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  progress.finish();

  size_t converted = 0;
  size_t failures = 0;
  size_t skipped = 0;
  for (const Job& job : jobs) {
    converted += job.state == JobState::Converted ? 1 : 0;
    failures += job.state == JobState::Failed ? 1 : 0;
    skipped += job.state == JobState::Skipped ? 1 : 0;
  }
  context.out << "converted " << converted << ", failed " << failures << ", skipped " << skipped << "\n";
  for (const Job& job : jobs) {
    if (job.state == JobState::Failed) context.out << "  " << failureLine(job) << "\n";
  }
  for (const Job& job : jobs) {
    if (job.state == JobState::Skipped)
      context.out << "  skipped: " << job.input << ": " << job.reason << "\n";
  }
  return failures == 0 ? EXIT_DONE : EXIT_FILTER_FAILED;
}
