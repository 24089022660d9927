// A writer of one flat JSON object on one line, keys in the order added:
// {"result": 1, "compressionName": "Run Length"}.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class JsonObject {
 public:
  JsonObject& add(std::string_view key, int64_t value);
  JsonObject& add(std::string_view key, std::string_view value);
  JsonObject& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
  JsonObject& add(std::string_view key, bool value);
  JsonObject& addNull(std::string_view key);
  // A value that is JSON already (a nested object or array).
  JsonObject& addRaw(std::string_view key, std::string_view json);
  std::string str() const { return "{" + body_ + "}"; }

 private:
  void addKey(std::string_view key);
  std::string body_;
};

// The text as a JSON string literal; control and non-ASCII bytes as \u00XX,
// so any bytes give valid JSON.
std::string jsonQuote(std::string_view text);
