// A little-endian byte builder for test fixtures: files and records are
// written field by field, in the order of the format, and patched by offset.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Appends fields to one growing vector, wider writes splitting into narrower ones down to u8, so
// the low byte lands first on any host. Appends and patches return the builder, so calls chain;
// patches overwrite bytes already there and never lengthen the vector.
class ByteBuilder {
 public:
  ByteBuilder& u8(uint32_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  ByteBuilder& u16(uint32_t value) { return u8(value).u8(value >> 8); }
  // u32(0x11223344) stores 44 33 22 11; the first u16 drops the high half by itself.
  ByteBuilder& u32(uint32_t value) { return u16(value).u16(value >> 16); }
  ByteBuilder& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
  ByteBuilder& text(const std::string& chars) {
    bytes_.insert(bytes_.end(), chars.begin(), chars.end());
    return *this;
  }
  ByteBuilder& bytes(std::initializer_list<uint8_t> values) {
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
  }
  ByteBuilder& bytes(const std::vector<uint8_t>& values) {
    bytes_.insert(bytes_.end(), values.begin(), values.end());
    return *this;
  }
  ByteBuilder& fill(size_t count, uint8_t value = 0) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  // at() throws std::out_of_range past the end, so append a placeholder before patching it.
  ByteBuilder& patchU16(size_t offset, uint32_t value) {
    bytes_.at(offset) = static_cast<uint8_t>(value);
    bytes_.at(offset + 1) = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  ByteBuilder& patchU32(size_t offset, uint32_t value) {
    patchU16(offset, value);
    return patchU16(offset + 2, value >> 16);
  }
  size_t size() const { return bytes_.size(); }
  // Refers to the builder's own storage, so it must not outlive the builder.
  const std::vector<uint8_t>& data() const { return bytes_; }
  operator const std::vector<uint8_t>&() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};
