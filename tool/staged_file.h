// Replacing a file safely: the new content is written to a staged file of its
// own beside the file it replaces and moved over it only when everything
// succeeded. Shared by convert and pages.
#pragma once

#include <filesystem>
#include <string>

#include "staged_cleanup.h"  // the handlers that remove the staged files of an interrupted run
#include "standin/offered_files.h"

// A file written or edited beside its final name and moved over it only on
// success, so that a failure leaves the final name as it was. The staged file
// is created exclusively (never a file or link that was already there) under
// a name no other run or staged file uses. A final name that is a symbolic
// link is written through: the file it names is replaced and the link stays.
// The finished file keeps the mode (and, where the process may, the owner) of
// the file it replaces, or on Windows its attributes.
//
// The staged file stays open from its creation to the commit and is offered
// to the kernel (offerToKernel): its writers (the filter through the kernel,
// the PNG writer, a copy) never look its name up again. That lets a save skip
// a lookup in a folder that many workers are writing into, and it lets the
// staged file go when the run does not finish:
// - On Linux a staged file that replaces nothing is made without a name
//   (O_TMPFILE) and linked under the final name by the commit: until then no
//   other process sees it, and a failed or killed run leaves nothing behind.
//   The link fails where the name is taken, so a file that must be new
//   (Existing::Kept) needs no look at its name beforehand, which in a busy
//   folder waits for every writer.
// - On Windows the staged file is created hidden and temporary, and marked
//   for deletion from the start: a run that ends in any way before the commit
//   leaves nothing. The commit unmarks it only just before the final move.
// - Elsewhere (a named staged file on POSIX) SIGINT and SIGTERM remove every
//   named staged file of the run (removeStagedFilesOnInterrupt), as the
//   console's Ctrl handler does on Windows.
//
// A file that is replaced is first written to disk (fsync, FlushFileBuffers),
// and on POSIX its folder is synced after the move, so that a power loss
// leaves the old file or the new one. A staged file that replaces nothing is
// not synced: a crash can lose only the new file itself, and a batch of new
// files is not slowed by a sync per file.
class StagedFile {
 public:
  // What becomes of a file (or link) found at the final name.
  enum class Existing {
    // Replaced, unless it is read-only (the Windows attribute, or a POSIX file
    // whose owner has no write permission): then no staged file is made.
    Replaced,
    Forced,  // replaced, a read-only one too (--force), and the new file is read-only as well
    Kept,    // nothing is written: the staged file is refused, or the commit fails, with finalTaken()
  };
  explicit StagedFile(std::string finalPath, Existing existing = Existing::Replaced);
  ~StagedFile();  // removes the staged file unless it was committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // False, with `error`, when no staged file could be created; then nothing was.
  bool created(std::string& error) const;
  // The staged file's name: the kernel's name for it, even where it has none on disk.
  const std::string& path() const { return staged_; }
  // Offers the open staged file under path() on this thread: krnFileOpen and
  // standin::openUtf8File of that name use it. Every writer writes under it.
  standin::OfferedOpenFile offerToKernel() const { return standin::OfferedOpenFile(staged_, file_); }
  // Starts the staged file as a copy of the final one (for in-place edits).
  bool copyFromFinal(std::string& error);
  // Moves the staged file over the final name (or the file its link names).
  bool commit(std::string& error);
  // Something was at the final name, and was kept (Existing::Kept).
  bool finalTaken() const { return finalTaken_; }

 private:
  // Makes the staged file without a name beside `replaced` (Linux); false where it can't be.
  bool makeAnonymous(const std::filesystem::path& replaced);
  // Links the file made without a name under the replaced name (Linux).
  bool commitAnonymous(std::string& error);
  // The move of a named staged file over (or, Existing::Kept, onto) the replaced name.
  bool commitNamed(std::string& error);
  // Gives the staged file a name of its own beside the replaced file.
  bool createNamed(const std::filesystem::path& replaced);

  std::string final_;     // as given
  std::string replaced_;  // the file that is replaced: final_, or the file its links lead to
  std::string staged_;    // empty when none could be created
  std::string createError_;
  standin::NativeFile file_ = -1;         // the open staged file, or -1
  bool replacedExists_ = false;           // something was at the replaced name when the staged file was made
  bool replacedReadOnly_ = false;         // ... and it was read-only (Existing::Forced)
  unsigned long replacedAttributes_ = 0;  // Windows: the replaced file's attributes
  bool anonymous_ = false;                // made without a name (O_TMPFILE): linked, not renamed, by commit
  Existing existing_;
  bool finalTaken_ = false;
  bool committed_ = false;
  int cleanupSlot_ = -1;  // where the interrupt handlers find its name, or -1
};

// Why `path` can't be opened or replaced, when another process holds it open
// without sharing it (Windows): "in use by another process"; else empty.
std::string inUseMessage(const std::string& path);
