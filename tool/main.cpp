// dibtool: the project's command-line host. It loads the filter library at
// run time as an imaging kernel does and calls it only through its entry
// points; files and memory come from the stand-in kernel.
#include <exception>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "command.h"
#include "filter_library.h"
#include "staged_cleanup.h"
#include "standin/library_versions.h"
#include "standin/test_controls.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "standin/file_names.h"
#include "windows_command_line.h"
#include "windows_console.h"
#endif

namespace {

// The dispatch table, in the order --help lists the commands.
const Command* const COMMANDS[] = {
    &infoCommand, &dumpCommand, &convertCommand, &pagesCommand, &checkCommand,
};

const Command* findCommand(const std::string& name) {
  for (const Command* command : COMMANDS) {
    if (name == command->name) return command;
  }
  return nullptr;
}

void printCommandHelp(std::ostream& out, const Command& command) {
  out << "usage: dibtool " << command.name << " " << command.synopsis << "\n\n" << command.details << "\n";
}

void printHelp(std::ostream& out) {
  out << "usage: dibtool COMMAND [OPTION...] [ARGUMENT...]\n"
         "       dibtool --help | --version | help [COMMAND] | COMMAND --help\n\n"
         "A host of the dibflt filter: it loads "
      << FilterLibrary::fileName()
      << " from its own directory (or the\n"
         "path in the environment variable DIBFLT_LIBRARY) and calls the filter's entry\n"
         "points, with the stand-in kernel for files and memory.\n\n"
         "Commands:\n";
  for (const Command* command : COMMANDS) {
    out << "  " << command->name << " " << command->synopsis << "\n      " << command->summary << "\n";
  }
  for (const Command* command : COMMANDS) {
    out << "\n";
    printCommandHelp(out, *command);
  }
}

// "--help" or "-h"; on Windows also "/?" and "-?", as its programs take them.
bool isHelpOption(const std::string& argument) {
#if defined(_WIN32)
  if (argument == "/?" || argument == "-?") return true;
#endif
  return argument == "--help" || argument == "-h";
}

// A help option among a command's options, before any "--".
bool asksForHelp(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") return false;
    if (isHelpOption(argument)) return true;
  }
  return false;
}

// The tool's version (the project's) and those of the libraries the kernel links.
void printVersion(std::ostream& out) {
  const auto orNone = [](const std::string& version) {
    return version.empty() ? std::string("not built in") : version;
  };
  out << "dibtool " << DIBFLT_VERSION << "\n"
      << "libpng " << orNone(standin::pngLibraryVersion()) << "\n"
      << "zlib " << orNone(standin::zlibLibraryVersion()) << "\n"
      << "libimagequant " << orNone(standin::imagequantLibraryVersion()) << "\n";
}

std::unique_ptr<FilterLibrary> g_filter;

const FilterLibrary* loadFilterOnce(ToolContext& context) {
  if (g_filter == nullptr) {
    std::string error;
    g_filter = FilterLibrary::open(error);
    if (g_filter == nullptr) context.err << "dibtool: " << error << "\n";
  }
  return g_filter.get();
}

int run(const std::vector<std::string>& arguments, ToolContext& context) {
  if (arguments.empty()) {
    context.err << "dibtool: no command given\nTry 'dibtool --help'.\n";
    return EXIT_USAGE;
  }
  const std::string& first = arguments[0];
  if (isHelpOption(first)) {
    printHelp(context.out);
    return EXIT_DONE;
  }
  if (first == "--version") {
    printVersion(context.out);
    return EXIT_DONE;
  }
  if (first == "help") {
    if (arguments.size() == 1) {
      printHelp(context.out);
      return EXIT_DONE;
    }
    const Command* command = findCommand(arguments[1]);
    if (command == nullptr) {
      context.err << "dibtool: no command '" << arguments[1] << "'\nTry 'dibtool --help'.\n";
      return EXIT_USAGE;
    }
    printCommandHelp(context.out, *command);
    return EXIT_DONE;
  }
  const Command* command = findCommand(first);
  if (command == nullptr) {
    context.err << "dibtool: no command '" << first << "'\nTry 'dibtool --help'.\n";
    return EXIT_USAGE;
  }
  const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
  if (asksForHelp(rest)) {
    printCommandHelp(context.out, *command);
    return EXIT_DONE;
  }
  return command->run(rest, context);
}

}  // namespace

int usageError(const Command& command, ToolContext& context, const std::string& message) {
  context.err << "dibtool " << command.name << ": " << message << "\n"
              << "usage: dibtool " << command.name << " " << command.synopsis << "\n"
              << "Try 'dibtool " << command.name << " --help'.\n";
  return EXIT_USAGE;
}

int cannotRun(const Command& command, ToolContext& context, const std::string& message) {
  context.err << "dibtool " << command.name << ": " << message << "\n";
  return EXIT_USAGE;
}

namespace {

int runTool(const std::vector<std::string>& arguments) {
  // A host keeps no call log unless a command asks for one (dump does): a large
  // run-length save makes millions of kernel calls, and a batch many files.
  standin::setCallLogging(false);
  ToolContext context{std::cout, std::cerr, loadFilterOnce};
  // Ctrl+C, SIGTERM: the run's staged files go with it.
  removeStagedFilesOnInterrupt();
  int status = EXIT_USAGE;
  try {
    status = run(arguments, context);
  } catch (const std::exception& failure) {
    std::cerr << "dibtool: " << failure.what() << "\n";
    status = EXIT_USAGE;
  }
  std::cout.flush();
  g_filter.reset();
  return status;
}

}  // namespace

#if defined(_WIN32)
// Windows hands the command line over as UTF-16; the tool and the filter work
// in UTF-8. It is read raw, so that * and ? are expanded only where unquoted.
int wmain(int, wchar_t**) {
  // The output is the same bytes as on Linux: "\n" stays "\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> arguments;
  int position = 0;
  for (const CommandLineArgument& typed : splitCommandLine(GetCommandLineW())) {
    ++position;
    for (const std::wstring& expanded : expandArgument(typed)) {
      std::string argument;
      if (!standin::utf8FromWide(expanded, argument)) {
        std::cerr << "dibtool: argument " << position << " is not valid UTF-16\n";
        return EXIT_USAGE;
      }
      arguments.push_back(std::move(argument));
    }
  }
  // On a console the text goes through WriteConsoleW, so that every script shows.
  const ConsoleOutput out(std::cout, STD_OUTPUT_HANDLE);
  const ConsoleOutput err(std::cerr, STD_ERROR_HANDLE);
  return runTool(arguments);
}
#else
int main(int argc, char** argv) { return runTool(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
