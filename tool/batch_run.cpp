#include "batch_run.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "command.h"
#include "convert_file.h"
#include "standin/file_names.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Freed blocks of up to this many bytes stay in the process for the next file.
constexpr int KEPT_BLOCK_BYTES = 32 << 20;
// A heap grows by at least this much beyond what it needs at once.
constexpr int HEAP_GROWTH_BYTES = 1 << 20;

// Every file allocates and frees blocks of the same few sizes: taken from the
// heap and kept there, they are reused, where blocks mapped and unmapped for
// each file would have the workers wait on the page faults and mapping
// changes of one another. Each worker takes them from an arena of its own
// (glibc's default): the blocks of a megabyte or more that a 32-bit thread's
// arena would map for itself, the kernel keeps in mappings of its own. Each
// growth of a heap changes the process's mappings, which stops every other
// worker's page faults until it is done: the heaps grow a megabyte at a time.
void keepFreedBlocksInTheHeap() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, KEPT_BLOCK_BYTES);
  mallopt(M_TRIM_THRESHOLD, 2 * KEPT_BLOCK_BYTES);
  mallopt(M_TOP_PAD, HEAP_GROWTH_BYTES);
#endif
}

#if defined(__linux__)
// Looks at the names of the outputs new to the output folder, the workers
// sharing them out, before the first output is linked: the system then holds
// each name as known to be free, and a link finds that out without searching
// the folder under the folder's lock, which every output of a batch waits for.
// What the look finds does not matter: a name taken meanwhile is found by the link.
void lookUpNewNames(const std::vector<Job>& jobs, std::atomic<size_t>& next) {
  for (size_t i = next++; i < jobs.size(); i = next++) {
    if (jobs[i].state == JobState::Pending && jobs[i].outputAbsent) {
      const int looked = faccessat(AT_FDCWD, jobs[i].output.c_str(), F_OK, AT_SYMLINK_NOFOLLOW);
      (void)looked;
    }
  }
}
#endif

void skipExisting(Job& job) {
  job.state = JobState::Skipped;
  job.skipReason = job.output + " exists (--force replaces it)";
}

void convertJob(const FilterLibrary& filter, const BatchOrder& order, unsigned threadsEach, Job& job) {
  const fs::path output = standin::pathFromUtf8(job.output);
  std::error_code looked;
  if (!order.force && !job.outputAbsent && fs::exists(fs::symlink_status(output, looked))) {
    skipExisting(job);
    return;
  }
  // The output folder itself was made before the batch started: only sub-folders are looked at and made.
  std::error_code failed;
  if (!job.outputAbsent && standin::pathFromUtf8(job.relative).has_parent_path()) {
    fs::create_directories(output.parent_path(), failed);
  }
  if (failed) {
    failJob(job, job.input, standin::utf8FromPath(output.parent_path()) + ": " + failed.message());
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
  if (outcome.status == EXIT_DONE) {
    job.state = JobState::Converted;
  } else {
    failJob(job, outcome.message);
  }
}

}  // namespace

void runJobs(const FilterLibrary& filter, const BatchOrder& order, std::vector<Job>& jobs,
             const std::function<void(const Job&)>& done) {
  keepFreedBlocksInTheHeap();
  std::atomic<size_t> next{0};
  std::atomic<size_t> nextLookedUp{0};
  const unsigned workers =
      std::max(1u, std::min<unsigned>(order.workers, static_cast<unsigned>(jobs.size())));
  // The workers share the cores: with fewer files than cores each conversion takes several.
  const unsigned threadsEach = std::max(1u, order.workers / workers);
  auto work = [&] {
#if defined(__linux__)
    if (workers > 1) lookUpNewNames(jobs, nextLookedUp);
#endif
    for (size_t i = next++; i < jobs.size(); i = next++) {
      Job& job = jobs[i];
      if (job.state != JobState::Pending) continue;
      convertJob(filter, order, threadsEach, job);
      done(job);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}
