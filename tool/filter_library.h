// The filter library loaded at run time, as an imaging kernel loads it: the
// tool reaches the filter only through the entry points found here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interface/dibflt.h"

using DllMainFunction = int32_t(DIB_CALL*)(void* module, uint32_t reason, void* reserved);

class FilterLibrary {
 public:
  // The library's file name on this platform: "libdibflt.so" or "dibflt.dll".
  static const char* fileName();
  // Loads the library from DIBFLT_LIBRARY when that is set, else from the
  // executable's directory, else from ../lib beside it (the installed layout).
  static std::unique_ptr<FilterLibrary> open(std::string& error);
  // Loads the library at `path` and looks up all five entry points.
  static std::unique_ptr<FilterLibrary> openPath(const std::string& path, std::string& error);
  ~FilterLibrary();
  FilterLibrary(const FilterLibrary&) = delete;
  FilterLibrary& operator=(const FilterLibrary&) = delete;

  const std::string& path() const { return path_; }
  DllMainFunction dllMain = nullptr;
  FltInfoFunction info = nullptr;
  FltLoadFunction load = nullptr;
  FltSaveFunction save = nullptr;
  FltDeletePageFunction deletePage = nullptr;

 private:
  FilterLibrary() = default;
  void* module_ = nullptr;
  std::string path_;
};

// Directory of the running executable, empty when it cannot be found.
std::string executableDirectory();
