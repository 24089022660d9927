// Runs the built dibtool as a user would, capturing its exit status, its
// standard output and its standard error.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scratch_file.h"
#include "support/shell_quote.h"

struct ToolRun {
  int status = -1;  // exit status; -1 when the tool did not exit normally (a signal, an exception)
  std::string out;
  std::string err;
};

#if defined(_WIN32)

inline std::wstring wideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// One argument as the C runtime's command-line parser splits it back: quoted
// when it holds a space, a tab or a quote (or is empty), a quote escaped with
// a backslash, and the backslashes before a quote (or the closing one) doubled.
inline std::wstring commandLineQuoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// A file handle the child inherits as one of its standard streams.
inline HANDLE inheritableFile(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof security;
  security.bInheritHandle = TRUE;
  return CreateFileW(wideFromUtf8(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &security, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Sets one variable ("NAME=value") for the life of the object, then restores it.
class ScopedVariable {
 public:
  explicit ScopedVariable(const std::string& assignment) {
    const size_t equals = assignment.find('=');
    if (assignment.empty() || equals == std::string::npos) return;
    name_ = wideFromUtf8(assignment.substr(0, equals));
    const DWORD size = GetEnvironmentVariableW(name_.c_str(), nullptr, 0);
    if (size > 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name_.c_str(), old.data(), size));
      old_ = old;
    }
    SetEnvironmentVariableW(name_.c_str(), wideFromUtf8(assignment.substr(equals + 1)).c_str());
  }
  ~ScopedVariable() {
    if (!name_.empty()) SetEnvironmentVariableW(name_.c_str(), old_ ? old_->c_str() : nullptr);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The exit status, or -1 when the tool could not be started or ended by an
// exception (whose code, 0xC0000005 and the like, is no exit status).
inline int runCommand(const std::vector<std::string>& arguments, const std::string& outPath,
                      const std::string& errPath, const std::string& environment, const std::string& inPath) {
  std::wstring commandLine = commandLineQuoted(wideFromUtf8(DIBTOOL_PATH));
  for (const std::string& argument : arguments)
    commandLine += L" " + commandLineQuoted(wideFromUtf8(argument));
  const ScopedVariable variable(environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritableFile(inPath.empty() ? "NUL" : inPath, false);
  startup.hStdOutput = inheritableFile(outPath, true);
  startup.hStdError = inheritableFile(errPath, true);
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process) != 0;
  for (HANDLE stream : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (stream != INVALID_HANDLE_VALUE) CloseHandle(stream);
  }
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool exited = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exited && code < 128 ? static_cast<int>(code) : -1;
}

#else

// `environment` is put before the command as it stands ("DIBFLT_LIBRARY=/x").
inline int runCommand(const std::vector<std::string>& arguments, const std::string& outPath,
                      const std::string& errPath, const std::string& environment, const std::string& inPath) {
  std::string command = environment.empty() ? "" : environment + " ";
  command += shellQuoted(DIBTOOL_PATH);
  for (const std::string& argument : arguments) command += " " + shellQuoted(argument);
  command += " >" + shellQuoted(outPath) + " 2>" + shellQuoted(errPath) + " <" +
             shellQuoted(inPath.empty() ? "/dev/null" : inPath);
  const int raw = std::system(command.c_str());
  // The shell reports a child killed by a signal as 128 + the signal.
  if (raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) < 128) return WEXITSTATUS(raw);
  return -1;
}

#endif

// The commands whose standard output is JSON lines: dump, and any with --json.
inline bool printsJson(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--json") return true;
  }
  return !arguments.empty() && arguments[0] == "dump";
}

// Keeps JSON output under tool-json/ in the build tree, one file per run, for
// the check that parses every line with a real JSON reader (tool/check_json_lines.py).
inline void keepJsonOutput(const std::string& out) {
  static int runs = 0;
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "run";
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ' ') c = '_';
  }
  const std::filesystem::path folder = std::filesystem::path(DIBFLT_BINARY_DIR) / "tool-json";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::ofstream kept(folder / (name + "." + std::to_string(runs++) + ".jsonl"),
                     std::ios::binary | std::ios::trunc);
  kept << out;
}

// Runs dibtool with `arguments` (UTF-8); `environment` is one "NAME=value" or
// empty; standard input is the file `inPath`, or none.
inline ToolRun runTool(const ScratchDir& scratch, const std::vector<std::string>& arguments,
                       const std::string& environment = "", const std::string& inPath = "") {
  const std::string outPath = scratch.file("tool.out");
  const std::string errPath = scratch.file("tool.err");
  ToolRun run;
  run.status = runCommand(arguments, outPath, errPath, environment, inPath);
  const std::vector<uint8_t> out = readWholeFile(outPath);
  const std::vector<uint8_t> err = readWholeFile(errPath);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  if (printsJson(arguments)) keepJsonOutput(run.out);
  return run;
}

// A file name as the tool's JSON holds it (the Windows names have backslashes).
inline std::string jsonText(const std::string& text) {
  std::string escaped;
  for (const char c : text) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return escaped;
}
