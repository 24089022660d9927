// dibtool convert of one folder by 1, 2, 4, ... workers up to the machine's
// cores. The built tool runs as a child process, as a user runs it: the batch
// lives in the tool, and its heap settings and the filter it loads are then
// its own, not those of this benchmark process (which keeps every block it
// frees). Starting the process is a few milliseconds of a run of thousands of files.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "bench_suite.h"
#include "standin/usable_cores.h"

extern char** environ;

namespace bench {
namespace {

struct BatchCase {
  unsigned workers;
  std::string format;     // dibtool's --format
  std::string oneWorker;  // the same batch by one worker, for the ratios
};

std::string batchName(const std::string& format, unsigned workers) {
  return "batch/" + format + "/" + std::to_string(workers);
}

// Runs dibtool convert FOLDER -o OUTPUT; returns its exit status, or -1 when it did not start or end.
int runTool(const std::string& tool, const std::string& folder, const std::string& output,
            const BatchCase& batch) {
  const std::string workers = std::to_string(batch.workers);
  std::vector<std::string> arguments = {tool, "convert", folder,     "-o",         output,
                                        "-j", workers,   "--format", batch.format, "--quiet"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The summary is not measured; failures still reach stderr.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The system's load average over the last minute (other processes' work shares the cores), or -1.
double loadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = -1;
  file >> load;
  return file ? load : -1;
}

size_t filesIn(const std::string& folder) {
  std::error_code error;
  size_t count = 0;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    ++count;
  return count;
}

void batchBenchmark(benchmark::State& state, const Suite* suite, BatchCase batch) {
  const BatchFolder& folder = *suite->batch;
  const std::string output = suite->set.directory + "/batch-out";
  std::error_code error;
  const double loadBefore = loadAverage();
  double seconds = 0;
  for (auto _ : state) {
    // Every run writes into an empty folder (existing outputs would be kept), removed untimed.
    std::filesystem::remove_all(output, error);
    const auto start = std::chrono::steady_clock::now();
    const int status =
        runTool(suite->batchTool.empty() ? DIBFLT_TOOL_PATH : suite->batchTool, folder.path, output, batch);
    const double taken = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(taken);
    seconds += taken;
    if (status != 0) {
      state.SkipWithError(("dibtool convert exited with " + std::to_string(status)).c_str());
      break;
    }
  }
  if (!state.error_occurred() && filesIn(output) != static_cast<size_t>(folder.files())) {
    state.SkipWithError("dibtool convert did not write an output for every file");
    return;
  }
  state.SetItemsProcessed(state.iterations() * folder.files());
  state.SetBytesProcessed(state.iterations() * folder.bytes);
  state.counters["workers"] = batch.workers;
  state.counters["load_avg"] = loadBefore;
  // The one-worker run of the same batch, from this run: the target is 0.7 x N x its rate.
  const double iterations = static_cast<double>(state.iterations());
  if (auto one = suite->results.seconds(batch.oneWorker); one && seconds > 0 && iterations > 0) {
    const double speedUp = *one * iterations / seconds;
    state.counters["speed_up"] = speedUp;
    state.counters["vs_target"] = speedUp / (SCALING_TARGET_SHARE * batch.workers);
  }
}

#if defined(__linux__)
// The files of a folder, with their sizes.
struct FolderFile {
  std::string name;
  size_t bytes = 0;
};

std::vector<FolderFile> folderFiles(const std::string& folder) {
  std::vector<FolderFile> files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    files.push_back({it->path().filename().string(), static_cast<size_t>(it->file_size(error))});
  }
  return files;
}

// Writes `bytes` of `data` as a new file `name` in `folder` (open on it) the
// way dibtool writes an output (tool/staged_file.cpp): a file without a name,
// linked under its own by its descriptor, or by its entry in /proc where the
// system refuses that.
bool writeLikeTheTool(int folder, const std::string& name, const char* data, size_t bytes) {
  const int file = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (file < 0) return false;
  const bool written = pwrite(file, data, bytes, 0) == static_cast<ssize_t>(bytes);
  bool linked = written && linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
  if (written && !linked && errno != EEXIST) {
    const std::string entry = "/proc/self/fd/" + std::to_string(file);
    linked = linkat(AT_FDCWD, entry.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }
  close(file);
  return linked;
}

// The ceiling of a batch into one folder: the batch folder's files, of their
// own sizes (about those of the BMP outputs), written by N threads into one
// output folder as dibtool writes its outputs (with more than one thread, each
// new name looked at first, as tool/batch_run.cpp does), and nothing else: no
// process, no reading, no conversion. Held to the BMP batch's one-worker rate, it says
// whether the file system lets any batch reach 0.7 x N x that rate.
void fileWritingBenchmark(benchmark::State& state, const Suite* suite, unsigned threads) {
  const std::vector<FolderFile> files = folderFiles(suite->batch->path);
  size_t largest = 1;
  for (const FolderFile& file : files) largest = std::max(largest, file.bytes);
  const std::vector<char> data(largest, 'B');
  const std::string output = suite->set.directory + "/batch-files-out";
  std::error_code error;
  const double loadBefore = loadAverage();
  for (auto _ : state) {
    std::filesystem::remove_all(output, error);
    std::filesystem::create_directories(output, error);
    const int folder = open(output.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      state.SkipWithError("the output folder could not be made");
      break;
    }
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto start = std::chrono::steady_clock::now();
    std::atomic<size_t> nextLookedAt{0};
    auto work = [&] {
      if (threads > 1) {
        for (size_t i = nextLookedAt++; i < files.size(); i = nextLookedAt++) {
          (void)faccessat(folder, files[i].name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW);
        }
      }
      for (size_t i = next++; i < files.size(); i = next++) {
        if (!writeLikeTheTool(folder, files[i].name, data.data(), files[i].bytes)) failed = true;
      }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 1; w < threads; ++w) workers.emplace_back(work);
    work();
    for (std::thread& worker : workers) worker.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    close(folder);
    if (failed) {
      state.SkipWithError("the files could not be written");
      break;
    }
  }
  std::filesystem::remove_all(output, error);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
  state.counters["workers"] = threads;
  state.counters["load_avg"] = loadBefore;
}
#endif

// 1, 2, 4, ... and the cores the benchmark may use.
std::vector<unsigned> workerCounts() {
  const unsigned cores = standin::usableCores();
  std::vector<unsigned> counts;
  for (unsigned n = 1; n < cores; n *= 2) counts.push_back(n);
  counts.push_back(cores);
  return counts;
}

}  // namespace

void registerBatchConversions(Suite& suite) {
  if (suite.batch == nullptr || suite.batch->path.empty()) return;
  for (const char* format : {"png", "bmp"}) {
    for (unsigned workers : workerCounts()) {
      BatchCase batch{workers, format, batchName(format, 1)};
      benchmark::RegisterBenchmark(batchName(format, workers).c_str(), batchBenchmark, &suite, batch)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
      // Into one folder a BMP batch can be no faster than writing its outputs alone (Linux measures that).
      std::string ceiling;
#if defined(__linux__)
      if (std::string(format) == "bmp") ceiling = batchName("bmp-files-only", workers);
#endif
      suite.table.addScaling(
          {batchName(format, workers), batch.oneWorker, workers, suite.batch->files(), ceiling});
    }
  }
#if defined(__linux__)
  for (unsigned workers : workerCounts()) {
    const std::string name = batchName("bmp-files-only", workers);
    benchmark::RegisterBenchmark(name.c_str(), fileWritingBenchmark, &suite, workers)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    suite.table.addScaling({name, batchName("bmp", 1), workers, suite.batch->files(), ""});
  }
#endif
}

}  // namespace bench
