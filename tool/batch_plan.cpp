#include "batch_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "batch_inputs.h"
#include "standin/file_names.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
#endif

// `name` (relative) under the folder `outputDir`, in UTF-8, as the path's operator/ joins them.
std::string joinedPath(const fs::path& outputDir, const fs::path& name) {
#if !defined(_WIN32)
  // Joined as strings, which a batch of thousands of files does thousands of times.
  const std::string& folder = outputDir.native();
  if (folder.empty()) return name.native();
  return folder.back() == '/' ? folder + name.native() : folder + "/" + name.native();
#else
  return standin::utf8FromPath(outputDir / name);
#endif
}

Job pendingJob(std::string input, const fs::path& outputDir, const fs::path& relative,
               const std::string& extension) {
  fs::path name = relative;
  name.replace_extension(standin::pathFromUtf8(extension));
  Job job;
  job.input = std::move(input);
  job.output = joinedPath(outputDir, name);
  job.relative = standin::utf8FromPath(name);
  return job;
}

Job failedJob(std::string input, const std::string& why) {
  Job job;
  job.input = std::move(input);
  failJob(job, job.input, why);
  return job;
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

// The files of the folder the argument `typed` names, in name order, with
// their paths relative to it; their names keep the separators typed.
void addFolder(const fs::path& folder, const std::string& typed, bool recursive, const fs::path& outputDir,
               const std::string& extension, std::vector<Job>& jobs) {
  std::error_code failed;
  const std::vector<FolderPicture> found = picturesInFolder(folder, recursive, failed);
  if (failed) {
    jobs.push_back(failedJob(withTypedSeparators(standin::utf8FromPath(folder), typed), failed.message()));
    return;
  }
  jobs.reserve(jobs.size() + found.size());
  for (const FolderPicture& file : found) {
    jobs.push_back(pendingJob(withTypedSeparators(file.path, typed), outputDir,
                              standin::pathFromUtf8(file.relative), extension));
  }
}

std::vector<Job> jobsOfInputs(const BatchOrder& order) {
  const fs::path outputDir = standin::pathFromUtf8(order.outputDir);
  const std::string extension = outputExtension(order.format);
  std::vector<Job> jobs;
  for (const std::string& input : order.inputs) {
    const fs::path path = standin::pathFromUtf8(input);
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    if (fs::is_directory(status)) {
      addFolder(path, input, order.recursive, outputDir, extension, jobs);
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
      failJob(jobs[i], jobs[i].input, "conflict: " + names + " would all be written to " + jobs[i].output);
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

}  // namespace

std::vector<Job> planBatch(const BatchOrder& order) {
  std::vector<Job> jobs = jobsOfInputs(order);
  refuseConflicts(jobs);
  keepShard(order, jobs);
  if (!order.force) markAbsentOutputs(standin::pathFromUtf8(order.outputDir), jobs);
  return jobs;
}
