// What every dibtool command provides, and what main hands it. A command is
// one file (cmd_<name>.cpp) that defines one Command, declared below and
// listed in the dispatch table of main.cpp.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

class FilterLibrary;

// Exit statuses shared by every command.
enum ExitStatus : int {
  EXIT_DONE = 0,           // the filter answered 1
  EXIT_FILTER_FAILED = 1,  // the filter answered anything else
  EXIT_USAGE = 2,          // bad arguments, a file that cannot be opened, no filter library
};

struct ToolContext {
  std::ostream& out;
  std::ostream& err;
  // Loads the filter library on first use; prints why and returns nullptr when it cannot.
  const FilterLibrary* (*filter)(ToolContext& context);
};

struct Command {
  const char* name;      // "info"
  const char* synopsis;  // "[--page N] [--json] FILE", shown after "dibtool <name> "
  const char* summary;   // one line for the command list
  const char* details;   // what it does and each option, shown by --help
  int (*run)(const std::vector<std::string>& arguments, ToolContext& context);
};

// The commands, each defined at the end of its cmd_<name>.cpp; main.cpp
// dispatches to them and lists them in its help.
extern const Command infoCommand;
extern const Command dumpCommand;
extern const Command convertCommand;
extern const Command pagesCommand;
extern const Command checkCommand;

// Prints "dibtool <name>: <message>" and the command's usage to context.err; returns EXIT_USAGE.
int usageError(const Command& command, ToolContext& context, const std::string& message);
// Prints "dibtool <name>: <message>" to context.err; returns EXIT_USAGE.
int cannotRun(const Command& command, ToolContext& context, const std::string& message);
