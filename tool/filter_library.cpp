#include "filter_library.h"

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace {

// DllMain reason codes; Windows passes them itself, elsewhere the tool does.
constexpr uint32_t REASON_PROCESS_DETACH = 0;
constexpr uint32_t REASON_PROCESS_ATTACH = 1;

#if defined(_WIN32)
void* openModule(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}
void* findSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
void* openModule(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
  }
  return module;
}
void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }
#endif

template <typename Function>
bool lookUp(void* module, const char* name, Function& function, std::string& error) {
  void* symbol = findSymbol(module, name);
  if (symbol == nullptr) {
    error = std::string("the filter library has no entry point ") + name;
    return false;
  }
  function = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

std::string executableDirectory() {
#if defined(_WIN32)
  char buffer[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (length == 0 || length >= sizeof buffer) return "";
  return std::filesystem::path(std::string(buffer, length)).parent_path().string();
#else
  std::error_code status;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", status);
  if (status) return "";
  return self.parent_path().string();
#endif
}

const char* FilterLibrary::fileName() {
#if defined(_WIN32)
  return "dibflt.dll";
#else
  return "libdibflt.so";
#endif
}

std::unique_ptr<FilterLibrary> FilterLibrary::open(std::string& error) {
  if (const char* override = std::getenv("DIBFLT_LIBRARY"); override != nullptr && *override != '\0') {
    return openPath(override, error);
  }
  const std::filesystem::path directory = executableDirectory();
  const std::filesystem::path beside = directory / fileName();
  const std::filesystem::path installed = directory / ".." / "lib" / fileName();
  std::error_code status;
  if (!std::filesystem::exists(beside, status) && std::filesystem::exists(installed, status)) {
    return openPath(installed.string(), error);
  }
  return openPath(beside.string(), error);
}

std::unique_ptr<FilterLibrary> FilterLibrary::openPath(const std::string& path, std::string& error) {
  void* module = openModule(path, error);
  if (module == nullptr) return nullptr;
  std::unique_ptr<FilterLibrary> library(new FilterLibrary());
  library->module_ = module;
  library->path_ = path;
  if (!lookUp(module, "DllMain", library->dllMain, error) ||
      !lookUp(module, "fltInfo", library->info, error) || !lookUp(module, "fltLoad", library->load, error) ||
      !lookUp(module, "fltSave", library->save, error) ||
      !lookUp(module, "fltDeletePage", library->deletePage, error)) {
    library->dllMain = nullptr;  // nothing was attached, so nothing is detached
    return nullptr;
  }
#if !defined(_WIN32)
  if (library->dllMain(module, REASON_PROCESS_ATTACH, nullptr) != 1) {
    library->dllMain = nullptr;
    error = "the filter library refused to attach";
    return nullptr;
  }
#endif
  return library;
}

FilterLibrary::~FilterLibrary() {
#if !defined(_WIN32)
  if (dllMain != nullptr) dllMain(module_, REASON_PROCESS_DETACH, nullptr);
#endif
  if (module_ != nullptr) closeModule(module_);
}
