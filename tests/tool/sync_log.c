/* Preloaded into dibtool by the tests: logs each fsync, fdatasync, rename and
 * linkat of the process, in order, one line each, to the file named by
 * DIBFLT_SYNC_LOG, and then makes the call itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Does nothing when the variable is unset or the log can't be opened, so logging never stops the
   call being logged. The file is opened anew for each line, and O_APPEND puts each one after those
   already there. */
static void logLine(const char* what, const char* name, const char* other) {
  const char* log = getenv("DIBFLT_SYNC_LOG");
  if (log == NULL) return;
  const int file = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (file < 0) return;
  dprintf(file, "%s %s%s%s\n", what, name, other ? " -> " : "", other ? other : "");
  close(file);
}

/* Turns a descriptor into a path through its /proc/self/fd link. */
static void logFile(const char* what, int fd) {
  char entry[64];
  char name[PATH_MAX];
  snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  /* readlink adds no terminator, hence the byte kept free for it; a failed lookup returns -1 and
     logs an empty name. */
  const ssize_t length = readlink(entry, name, sizeof name - 1);
  name[length > 0 ? length : 0] = '\0';
  logLine(what, name, NULL);
}

/* RTLD_NEXT finds the definition after this library's own, where a plain call would come back
   here. The line is written before the real call, so a failing call is logged too. */
int fsync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  logFile("fsync", fd);
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  /* Logged under the same word as fsync, so the log doesn't tell the two apart. */
  logFile("fsync", fd);
  return real(fd);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  logLine("rename", from, to);
  return real(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  if (real == NULL) real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
  /* Only the new name is logged, without an arrow. */
  logLine("link", to, NULL);
  return real(fromFolder, from, toFolder, to, flags);
}
