#include "json_writer.h"

#include <cstdio>

std::string jsonQuote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (byte < 0x20 || byte >= 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          quoted += escape;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

void JsonObject::addKey(std::string_view key) {
  if (!body_.empty()) body_ += ", ";
  body_ += jsonQuote(key);
  body_ += ": ";
}

JsonObject& JsonObject::add(std::string_view key, int64_t value) {
  addKey(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view value) {
  addKey(key);
  body_ += jsonQuote(value);
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, bool value) {
  addKey(key);
  body_ += value ? "true" : "false";
  return *this;
}

JsonObject& JsonObject::addNull(std::string_view key) {
  addKey(key);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::addRaw(std::string_view key, std::string_view json) {
  addKey(key);
  body_ += json;
  return *this;
}
