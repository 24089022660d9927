// Output to a Windows console through the wide-character console API, so that
// every script shows whatever the console's code page; output to a file or a
// pipe stays the UTF-8 bytes it is on every target.
#pragma once

#include <ostream>

// Sends `stream` (std::cout, std::cerr) to the console when `handle`
// (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) is one, for the life of the object.
class ConsoleOutput {
 public:
  ConsoleOutput(std::ostream& stream, unsigned long handle);
  ~ConsoleOutput();
  ConsoleOutput(const ConsoleOutput&) = delete;
  ConsoleOutput& operator=(const ConsoleOutput&) = delete;

 private:
  std::ostream& stream_;
  std::streambuf* kept_ = nullptr;  // the stream's own buffer while the console's stands in
  std::streambuf* console_ = nullptr;
};
