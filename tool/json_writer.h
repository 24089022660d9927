// One JSON object on one line, keys in the order added, written through
// nlohmann-json: {"result": 1, "compressionName": "Run Length"}. Every string
// comes out as valid UTF-8, with only the escapes JSON requires.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

class JsonArray;

class JsonObject {
 public:
  JsonObject& add(std::string_view key, int64_t value);
  // Text as UTF-8; each byte that is not part of a valid sequence becomes U+FFFD.
  JsonObject& add(std::string_view key, std::string_view text);
  JsonObject& add(std::string_view key, const char* text) { return add(key, std::string_view(text)); }
  JsonObject& add(std::string_view key, bool value);
  JsonObject& add(std::string_view key, const JsonObject& object);
  JsonObject& add(std::string_view key, const JsonArray& array);
  JsonObject& addNull(std::string_view key);
  // A file name as add() gives text; one that is not valid UTF-8 also gets
  // "<key>Bytes", its bytes in hex, so that the exact name is not lost.
  JsonObject& addName(std::string_view key, std::string_view name);
  std::string str() const;
  const nlohmann::ordered_json& value() const { return value_; }

 private:
  nlohmann::ordered_json value_ = nlohmann::ordered_json::object();
};

class JsonArray {
 public:
  JsonArray& add(const JsonObject& object);
  JsonArray& add(std::string_view text);  // as JsonObject::add gives text
  std::string str() const;
  const nlohmann::ordered_json& value() const { return value_; }

 private:
  nlohmann::ordered_json value_ = nlohmann::ordered_json::array();
};

// `text` with each byte that does not belong to a valid UTF-8 sequence
// (overlong forms, surrogates and code points past U+10FFFF included) replaced
// by U+FFFD; `valid` tells whether it already was valid.
std::string validUtf8(std::string_view text, bool& valid);
