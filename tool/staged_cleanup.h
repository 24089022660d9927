// The names of the staged files (staged_file.h) that an interrupted run
// removes: a fixed table that a signal handler can read at any moment, and
// the handlers that remove every name in it.
#pragma once

#include <string>

// Takes a slot for `name`; -1 when none is free or the name can't be given one.
int registerForCleanup(const std::string& name);
// Gives the slot back (nothing for -1).
void unregisterFromCleanup(int slot);

// Installs the handlers (SIGINT and SIGTERM; on Windows the console's Ctrl
// handler) that remove every named staged file of the run before the process
// ends as it would have without them. Once, at the start of the tool.
void removeStagedFilesOnInterrupt();
