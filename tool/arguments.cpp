/*
 * Sorts a command line into positional arguments, flags and option values by a table of options,
 * then turns the stored texts into numbers on request. parseArguments has to run first, since the
 * readers look only at what it stored. A reader whose option is absent succeeds and leaves the
 * caller's variable alone, so defaults can be set beforehand. Failures return false with a message
 * in error.
 */
#include "arguments.h"

#include <charconv>
#include <cstring>

std::optional<std::string> ParsedArguments::value(const std::string& name) const {
  const auto found = values.find(name);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

namespace {

const OptionSpec* findOption(std::span<const OptionSpec> options, const std::string& name) {
  for (const OptionSpec& option : options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Accepts a text only if the number takes up all of it: "12x" stops early and fails, as do an
// empty text and a value out of Integer's range. The value is written only on success.
template <typename Integer>
bool parseWhole(const std::string& text, Integer& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // from_chars takes no leading plus sign, so it is skipped here.
  if (first != last && *first == '+') ++first;
  if (first == last) return false;
  Integer parsed{};
  const auto [end, status] = std::from_chars(first, last, parsed);
  if (status != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& arguments, std::span<const OptionSpec> options,
                    ParsedArguments& parsed, std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is too short to be an option and counts as positional, as does everything after
    // "--".
    if (optionsEnded || argument.size() < 2 || argument.compare(0, 1, "-") != 0) {
      parsed.positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Only the first '=' splits: "--name=a=b" gives the value "a=b", and "--name=" an empty one.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    const OptionSpec* option = findOption(options, name);
    if (option == nullptr) {
      error = "unknown option '" + name + "'";
      return false;
    }
    if (!option->takesValue) {
      if (equals != std::string::npos) {
        error = "option '" + name + "' takes no value";
        return false;
      }
      parsed.flags.insert(name);
      continue;
    }
    if (equals != std::string::npos) {
      parsed.values[name] = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, so "-5" or "--" can be a value. A
      // repeated option keeps its last value.
      parsed.values[name] = arguments[++i];
    } else {
      error = "option '" + name + "' needs a value";
      return false;
    }
  }
  return true;
}

bool parseInt32(const std::string& text, int32_t& value) { return parseWhole(text, value); }

bool parseUint32(const std::string& text, uint32_t& value) {
  if (!text.empty() && text[0] == '-') return false;
  return parseWhole(text, value);
}

// Stricter than parseUint32, which lets "+5" through; zero is accepted.
bool parsePixelLimit(const std::string& text, uint64_t& limit) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) return false;
  return parseWhole(text, limit);
}

namespace {

std::string notA(const char* name, const char* kind, const std::string& text) {
  return std::string(name) + " needs " + kind + ", not '" + text + "'";
}

}  // namespace

bool readInt32Option(const ParsedArguments& parsed, const char* name, int32_t& value, std::string& error,
                     const char* kind) {
  const std::optional<std::string> text = parsed.value(name);
  if (!text || parseInt32(*text, value)) return true;
  error = notA(name, kind, *text);
  return false;
}

bool readInt32Option(const ParsedArguments& parsed, const char* name, std::optional<int32_t>& value,
                     std::string& error) {
  if (!parsed.value(name)) return true;
  // emplace supplies the integer to parse into, so after a failure the optional holds 0 and is not
  // empty.
  return readInt32Option(parsed, name, value.emplace(), error);
}

bool readPixelLimitOption(const ParsedArguments& parsed, uint64_t& maxPixels, std::string& error) {
  const std::optional<std::string> text = parsed.value("--max-pixels");
  if (!text || parsePixelLimit(*text, maxPixels)) return true;
  error = notA("--max-pixels", "a whole number of pixels", *text);
  return false;
}

bool readCountOption(const ParsedArguments& parsed, const char* name, const char* kind, unsigned& value,
                     std::string& error) {
  const std::optional<std::string> text = parsed.value(name);
  if (!text) return true;
  // Parsed into a local first, so that a refused 0 doesn't reach the caller's value.
  uint32_t count = 0;
  if (!parseUint32(*text, count) || count == 0) {
    error = notA(name, (std::string(kind) + " from 1").c_str(), *text);
    return false;
  }
  value = count;
  return true;
}
