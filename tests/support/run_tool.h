// Runs the built dibtool as a user would, capturing its exit status, its
// standard output and its standard error.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/scratch_file.h"

struct ToolRun {
  int status = -1;  // exit status; -1 when the tool did not exit normally (a signal)
  std::string out;
  std::string err;
};

inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// `environment` is put before the command as it stands ("DIBFLT_LIBRARY=/x").
inline ToolRun runTool(const ScratchDir& scratch, const std::vector<std::string>& arguments,
                       const std::string& environment = "") {
  const std::string outPath = scratch.file("tool.out");
  const std::string errPath = scratch.file("tool.err");
  std::string command = environment.empty() ? "" : environment + " ";
  command += shellQuoted(DIBTOOL_PATH);
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath) + " </dev/null";
  const int raw = std::system(command.c_str());
  ToolRun run;
  // The shell reports a child killed by a signal as 128 + the signal.
  if (raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) < 128) run.status = WEXITSTATUS(raw);
  const std::vector<uint8_t> out = readWholeFile(outPath);
  const std::vector<uint8_t> err = readWholeFile(errPath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}
