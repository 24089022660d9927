/*
 * Finds the filter library, loads it and resolves its entry points into the public function
 * pointers through which the tool calls it. open settles on a path and openPath does the loading;
 * the destructor undoes both attach and load. Outside Windows the system loader does not call
 * DllMain, so openPath sends the attach and the destructor the detach. There a non-null dllMain
 * also records that a detach is owed, which is why the failure paths clear it before the object is
 * destroyed.
 */
#include "filter_library.h"

#include <cstdlib>
#include <filesystem>

#include "standin/file_names.h"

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
// What DllMain answers when it agrees to the attach (Windows' TRUE).
constexpr int32_t DLL_MAIN_ATTACHED = 1;

#if defined(_WIN32)
void* openModule(const std::string& path, std::string& error) {
  std::wstring widePath;
  HMODULE module = nullptr;
  if (standin::wideFromUtf8(path, widePath)) module = LoadLibraryW(widePath.c_str());
  if (module == nullptr) error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}

// The variable's value in UTF-8, empty when it is not set.
std::string environmentValue(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  std::string text;
  if (value == nullptr || !standin::utf8FromWide(value, text)) return "";
  return text;
}
void* findSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
void* openModule(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails with a
  // message instead of at a later call; RTLD_LOCAL keeps its symbols out of the lookups of
  // libraries loaded afterwards.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    // dlerror clears its message when read and may return null, so it is called once and tested
    // before it joins the string.
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown reason");
  }
  return module;
}
void* findSymbol(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}
#endif

// Function is deduced from the member passed in, so the cast takes that member's exact signature.
// On failure the member keeps its null and the error names the missing entry point.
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
  // Long paths are longer than MAX_PATH; the 32767 characters of the wide API hold any.
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A length equal to the buffer size means the path was cut short, so it counts as a failure just
  // as 0 does.
  if (length == 0 || length >= buffer.size()) return "";
  buffer.resize(length);
  return standin::utf8FromPath(std::filesystem::path(buffer).parent_path());
#else
  std::error_code status;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", status);
  if (status) return "";
  return standin::utf8FromPath(self.parent_path());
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
#if defined(_WIN32)
  const std::string override = environmentValue(L"DIBFLT_LIBRARY");
#else
  const std::string override = environmentValue("DIBFLT_LIBRARY");
#endif
  // A path from the environment is final: if it fails to load, the other places are not tried. An
  // empty value counts as not set.
  if (!override.empty()) return openPath(override, error);
  const std::filesystem::path directory = standin::pathFromUtf8(executableDirectory());
  const std::filesystem::path beside = directory / fileName();
  const std::filesystem::path installed = directory / ".." / "lib" / fileName();
  std::error_code status;
  // The copy beside the executable wins when both exist. When neither does, that path is still
  // tried, so the error names it. The status argument keeps exists from throwing.
  if (!std::filesystem::exists(beside, status) && std::filesystem::exists(installed, status)) {
    return openPath(standin::utf8FromPath(installed), error);
  }
  return openPath(standin::utf8FromPath(beside), error);
}

std::unique_ptr<FilterLibrary> FilterLibrary::openPath(const std::string& path, std::string& error) {
  void* module = openModule(path, error);
  if (module == nullptr) return nullptr;
  // The constructor is private, so make_unique cannot reach it. From here the object owns the
  // module, and each early return below closes it through the destructor.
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
  if (library->dllMain(module, REASON_PROCESS_ATTACH, nullptr) != DLL_MAIN_ATTACHED) {
    library->dllMain = nullptr;
    error = "the filter library refused to attach";
    return nullptr;
  }
#endif
  return library;
}

FilterLibrary::~FilterLibrary() {
#if !defined(_WIN32)
  // The detach has to come before closeModule, which may unmap the code dllMain points to.
  if (dllMain != nullptr) dllMain(module_, REASON_PROCESS_DETACH, nullptr);
#endif
  if (module_ != nullptr) closeModule(module_);
}
