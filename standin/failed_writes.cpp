// The records of files whose gathered bytes could not be stored, kept for the host.
#include <atomic>
#include <mutex>

#include "failed_writes.h"
#include "open_files.h"

namespace standin::detail {
namespace {

constexpr size_t MAX_FAILURE_RECORDS = 4096;  // the oldest go first

struct FailureRecords {
  std::mutex lock;
  std::vector<FailedWrite> records;
  // records.size(), changed under the lock: a save that lost nothing is checked without the lock.
  std::atomic<size_t> count{0};
};

FailureRecords& failureRecords() {
  static FailureRecords failures;
  return failures;
}

}  // namespace

void recordFailedWrite(const std::string& name, const std::string& reason) {
  FailureRecords& failures = failureRecords();
  const std::lock_guard<std::mutex> guard(failures.lock);
  // A host that never takes its records (a fuzzer) must not make them grow without end.
  if (failures.records.size() >= MAX_FAILURE_RECORDS) failures.records.erase(failures.records.begin());
  failures.records.push_back(FailedWrite{name, reason});
  failures.count = failures.records.size();
}

}  // namespace standin::detail

namespace standin {

bool takeFailedWrite(const std::string& name, std::string* reason) {
  detail::FailureRecords& failures = detail::failureRecords();
  if (failures.count == 0) return false;
  const std::lock_guard<std::mutex> guard(failures.lock);
  bool found = false;
  for (auto record = failures.records.begin(); record != failures.records.end();) {
    if (record->name != name) {
      ++record;
      continue;
    }
    if (!found && reason != nullptr) *reason = record->reason;
    found = true;
    record = failures.records.erase(record);
  }
  failures.count = failures.records.size();
  return found;
}

std::vector<FailedWrite> failedWrites() {
  detail::FailureRecords& failures = detail::failureRecords();
  const std::lock_guard<std::mutex> guard(failures.lock);
  return failures.records;
}

}  // namespace standin
