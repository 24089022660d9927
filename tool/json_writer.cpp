/*
 * Collects values in an ordered nlohmann tree and turns the finished tree into text in one
 * recursive pass. The add methods change their own tree and return themselves, so that calls can
 * be chained; a nested object or array is copied in, so it has to be complete before it is added.
 * Text values go through validUtf8 on the way in, because the library's dump() throws on a string
 * that is not UTF-8. str() leaves the tree as it is and can be called again after more additions.
 */
#include "json_writer.h"

#include <array>

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at the start of `text`, or 0 when its
// first byte starts none. The second byte's range is what rules out overlong
// forms, surrogates (ED A0..BF) and code points past U+10FFFF (F4 90..BF).
size_t validSequenceLength(std::string_view text) {
  struct Lead {
    uint8_t first, last;              // the lead bytes
    uint8_t secondFirst, secondLast;  // the range of the byte after them
    size_t length;
  };
  static constexpr std::array<Lead, 9> LEADS = {{
      {0x00, 0x7F, 0x00, 0x00, 1},
      {0xC2, 0xDF, 0x80, 0xBF, 2},
      {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3},
      {0xED, 0xED, 0x80, 0x9F, 3},
      {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4},
      {0xF1, 0xF3, 0x80, 0xBF, 4},
      {0xF4, 0xF4, 0x80, 0x8F, 4},
  }};
  const auto byteAt = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  // A first byte of 80..C1 or F5..FF has no row, so the search runs out and gives 0. `text` must
  // not be empty: its first byte is read without a check.
  for (const Lead& lead : LEADS) {
    if (byteAt(0) < lead.first || byteAt(0) > lead.last) continue;
    if (lead.length == 1) return 1;
    if (text.size() < lead.length) return 0;
    if (byteAt(1) < lead.secondFirst || byteAt(1) > lead.secondLast) return 0;
    for (size_t i = 2; i < lead.length; ++i) {
      if (byteAt(i) < 0x80 || byteAt(i) > 0xBF) return 0;
    }
    return lead.length;
  }
  return 0;
}

std::string hexOf(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Where char is signed, E9 would shift to a negative index; as uint8_t it gives the digits 14
    // and 9, "e9".
    const auto byte = static_cast<uint8_t>(c);
    hex += DIGITS[byte >> 4];
    hex += DIGITS[byte & 0x0F];
  }
  return hex;
}

Json textValue(std::string_view text) {
  bool valid = true;
  return Json(validUtf8(text, valid));
}

// The tool's layout of a value: ", " between members, ": " after a key, ","
// between array items; every key, string and number as the library writes it.
void write(const Json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& member : value.items()) {
      if (!first) out += ", ";
      first = false;
      // The key becomes a JSON string of its own so that dump() quotes and escapes it.
      out += Json(member.key()).dump();
      out += ": ";
      write(member.value(), out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const Json& item : value) {
      if (!first) out += ',';
      first = false;
      write(item, out);
    }
    out += ']';
  } else {
    out += value.dump();
  }
}

}  // namespace

std::string validUtf8(std::string_view text, bool& valid) {
  valid = true;
  std::string result;
  result.reserve(text.size());
  while (!text.empty()) {
    const size_t length = validSequenceLength(text);
    if (length == 0) {
      valid = false;
      result += REPLACEMENT_CHARACTER;
      // Only one byte is dropped, so that a valid character right after a broken start survives:
      // E2 82 41 gives two U+FFFD, for E2 and 82, and then "A".
      text.remove_prefix(1);
    } else {
      result += text.substr(0, length);
      text.remove_prefix(length);
    }
  }
  return result;
}

JsonObject& JsonObject::add(std::string_view key, int64_t value) {
  // A key added before keeps its place and takes the new value.
  value_[std::string(key)] = value;
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, std::string_view text) {
  value_[std::string(key)] = textValue(text);
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, bool value) {
  value_[std::string(key)] = value;
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, const JsonObject& object) {
  value_[std::string(key)] = object.value();
  return *this;
}

JsonObject& JsonObject::add(std::string_view key, const JsonArray& array) {
  value_[std::string(key)] = array.value();
  return *this;
}

JsonObject& JsonObject::addNull(std::string_view key) {
  value_[std::string(key)] = nullptr;
  return *this;
}

JsonObject& JsonObject::addName(std::string_view key, std::string_view name) {
  bool valid = true;
  value_[std::string(key)] = validUtf8(name, valid);
  // Under the key "file", the bytes 61 FF give "file" as "a" and U+FFFD, and "fileBytes" as
  // "61ff".
  if (!valid) value_[std::string(key) + "Bytes"] = hexOf(name);
  return *this;
}

std::string JsonObject::str() const {
  std::string out;
  write(value_, out);
  return out;
}

JsonArray& JsonArray::add(const JsonObject& object) {
  value_.push_back(object.value());
  return *this;
}

JsonArray& JsonArray::add(std::string_view text) {
  value_.push_back(textValue(text));
  return *this;
}

std::string JsonArray::str() const {
  std::string out;
  write(value_, out);
  return out;
}
