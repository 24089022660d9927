// Command-line parsing shared by the dibtool commands: long options with or
// without a value ("--page 3", "--page=3", "--json"), positional arguments,
// and "--" to end the options.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct OptionSpec {
  const char* name;  // "--page"
  bool takesValue;
};

struct ParsedArguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options with a value; the last one given wins
  std::set<std::string> flags;                // options without a value
  bool has(const std::string& name) const { return flags.count(name) != 0 || values.count(name) != 0; }
  std::optional<std::string> value(const std::string& name) const;
};

// False with a message for an unknown option or an option without its value.
// A value is taken as it stands, so "--page -5" gives "-5".
bool parseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> options,
                    ParsedArguments& parsed, std::string& error);

// Whole decimal numbers with an optional sign, in range; nothing else.
bool parseInt32(const std::string& text, int32_t& value);
bool parseUint32(const std::string& text, uint32_t& value);
// The value of --max-pixels: a whole number of pixels, up to 2^64 - 1.
bool parsePixelLimit(const std::string& text, uint64_t& limit);

// The options whose value is a number, read the same way by every command.
// Each reads option `name` when it was given and leaves the value as it was
// otherwise; false, with the usage message, when the value is no such number:
// "--page needs a whole number, not 'x'" (`kind` names the number).
bool readInt32Option(const ParsedArguments& parsed, const char* name, int32_t& value, std::string& error,
                     const char* kind = "a whole number");
bool readInt32Option(const ParsedArguments& parsed, const char* name, std::optional<int32_t>& value,
                     std::string& error);
// --max-pixels N.
bool readPixelLimitOption(const ParsedArguments& parsed, uint64_t& maxPixels, std::string& error);
// `name` N with N from 1, as -j takes it: "-j needs a number of cores from 1, not '0'".
bool readCountOption(const ParsedArguments& parsed, const char* name, const char* kind, unsigned& value,
                     std::string& error);
