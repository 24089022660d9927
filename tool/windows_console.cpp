#include "windows_console.h"

#include <windows.h>

#include <algorithm>
#include <streambuf>
#include <string>

namespace {

// The length of `text` less an incomplete UTF-8 sequence at its end, which
// waits for the rest of its bytes.
size_t completeLength(const std::string& text) {
  size_t start = text.size();
  // A sequence has at most 3 bytes after its lead.
  for (size_t back = 0; back < 4 && start > 0; ++back) {
    const auto byte = static_cast<unsigned char>(text[start - 1]);
    if ((byte & 0xC0) != 0x80) {
      const size_t lead = start - 1;
      const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return text.size() - lead >= length ? text.size() : lead;
    }
    --start;
  }
  return text.size();
}

class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { write(true); }

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) {
      pending_ += static_cast<char>(c);
      if (c == '\n') write(false);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    pending_.append(text, static_cast<size_t>(count));
    if (pending_.find('\n') != std::string::npos) write(false);
    return count;
  }
  int sync() override {
    write(false);
    return 0;
  }

 private:
  // Writes the complete sequences held (all of them at the end), as UTF-16;
  // a stray byte shows as U+FFFD.
  void write(bool everything) {
    const size_t length = everything ? pending_.size() : completeLength(pending_);
    if (length == 0) return;
    const int wideLength =
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(length), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength > 0 ? wideLength : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, pending_.data(), static_cast<int>(length), wide.data(), wideLength);
    size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 8192));
      if (!WriteConsoleW(console_, wide.data() + done, piece, &written, nullptr) || written == 0) break;
      done += written;
    }
    pending_.erase(0, length);
  }

  HANDLE console_;
  std::string pending_;
};

}  // namespace

ConsoleOutput::ConsoleOutput(std::ostream& stream, unsigned long handle) : stream_(stream) {
  const HANDLE console = GetStdHandle(handle);
  DWORD mode = 0;
  // A file or a pipe has no console mode: its bytes stay as they are.
  if (console == INVALID_HANDLE_VALUE || console == nullptr || !GetConsoleMode(console, &mode)) return;
  stream_.flush();
  console_ = new ConsoleBuffer(console);
  kept_ = stream_.rdbuf(console_);
}

ConsoleOutput::~ConsoleOutput() {
  if (console_ == nullptr) return;
  stream_.flush();
  stream_.rdbuf(kept_);
  delete console_;
}
