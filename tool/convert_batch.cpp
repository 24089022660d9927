/*
 * Runs a batch from the output folder to the exit status. runBatch makes the folder before
 * planning, so a bad folder ends the command with no job started. The planned jobs are then the
 * state that the later steps share: they size the progress display, supply the failures known from
 * planning, are converted by runJobs and are summed up at the end.
 */
#include "convert_batch.h"

#include <filesystem>
#include <ostream>
#include <system_error>

#include "batch_plan.h"
#include "batch_report.h"
#include "batch_run.h"
#include "command.h"
#include "standin/file_names.h"

namespace {

// Makes the output folder when it is missing; false, with a message on `err`, when it can't be.
bool makeOutputFolder(const std::string& outputDir, std::ostream& err) {
  const std::filesystem::path folder = standin::pathFromUtf8(outputDir);
  std::error_code failed;
  // The return value is also false for a folder that already exists, so it is ignored; the error
  // code and a look at the path decide.
  std::filesystem::create_directories(folder, failed);
  if (!failed && std::filesystem::is_directory(folder)) return true;
  err << "dibtool convert: " << outputDir << ": " << (failed ? failed.message() : "not a folder") << "\n";
  return false;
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
  if (!makeOutputFolder(order.outputDir, context.err)) return EXIT_USAGE;
  std::vector<Job> jobs = planBatch(order);
  ProgressDisplay progress(context.err, jobs.size(), batchProgressMode(order.quiet));
  reportPlanFailures(progress, jobs);
  runJobs(filter, order, jobs, [&](const Job& job) { reportJobDone(progress, job); });
  progress.finish();
  return reportSummary(context.out, jobs) ? EXIT_DONE : EXIT_FILTER_FAILED;
}
