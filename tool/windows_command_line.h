// The tool's arguments on Windows, from the raw command line: split as the C
// runtime splits it, with * and ? expanded in unquoted arguments, as Windows
// programs do (cmd leaves wildcards to the program).
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CommandLineArgument {
  std::wstring text;
  bool quoted = false;  // some part of it stood in double quotes
};

// The arguments after the program's name: spaces and tabs separate them
// outside quotes; 2n backslashes before a quote give n and the quote opens or
// closes a quoted part, 2n + 1 give n and a literal quote; "" inside quotes is
// a literal quote; other backslashes stand as they are.
std::vector<CommandLineArgument> splitCommandLine(std::wstring_view line);

// An unquoted argument whose last component holds * or ?: the names that
// match it, in name order (case ignored), each as the folder part typed plus
// the name found; the argument itself when nothing matches or it needs no
// expansion.
std::vector<std::wstring> expandArgument(const CommandLineArgument& argument);
