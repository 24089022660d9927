#include "staged_cleanup.h"

#include <atomic>
#include <csignal>

#include "standin/file_names.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A fixed table of names, each slot taken and given back with one atomic
// exchange, so that a signal handler can read it at any moment. A name given
// back while a handler runs is left allocated: the handler may be reading it.

#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif
// More staged files than a run has open at once (one per worker).
constexpr int CLEANUP_SLOTS = 1024;
std::atomic<NativeChar*> cleanupNames[CLEANUP_SLOTS];
std::atomic<int> handlersRunning{0};

}  // namespace

int registerForCleanup(const std::string& name) {
#if defined(_WIN32)
  std::wstring native;
  if (!standin::systemNameFromUtf8(name, native)) return -1;
#else
  const std::string& native = name;
#endif
  auto* copy = new NativeChar[native.size() + 1];
  native.copy(copy, native.size());
  copy[native.size()] = 0;
  for (int slot = 0; slot < CLEANUP_SLOTS; ++slot) {
    NativeChar* empty = nullptr;
    if (cleanupNames[slot].compare_exchange_strong(empty, copy)) return slot;
  }
  delete[] copy;
  return -1;
}

void unregisterFromCleanup(int slot) {
  if (slot < 0) return;
  NativeChar* name = cleanupNames[slot].exchange(nullptr);
  if (handlersRunning.load() == 0) delete[] name;
}

namespace {

void removeRegisteredNames() {
  handlersRunning.fetch_add(1);
  for (std::atomic<NativeChar*>& slot : cleanupNames) {
    const NativeChar* name = slot.load();
    if (name == nullptr) continue;
#if defined(_WIN32)
    DeleteFileW(name);
#else
    ::unlink(name);
#endif
  }
}

#if defined(_WIN32)
// A Ctrl+C, Ctrl+Break or closed console: the names go, then the default handler ends the process.
BOOL WINAPI removeOnConsoleEvent(DWORD) {
  removeRegisteredNames();
  return FALSE;
}
#else
// Installed with SA_RESETHAND: raised again, the signal ends the process as it would have.
extern "C" void removeOnSignal(int signal) {
  removeRegisteredNames();
  ::raise(signal);
}
#endif

}  // namespace

void removeStagedFilesOnInterrupt() {
#if defined(_WIN32)
  SetConsoleCtrlHandler(removeOnConsoleEvent, TRUE);
#else
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    // A signal the tool was started to ignore stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction removing {};
    removing.sa_handler = removeOnSignal;
    removing.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&removing.sa_mask);
    sigaction(signal, &removing, nullptr);
  }
#endif
}
