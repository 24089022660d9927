// Replacing a file safely: the new content is written to a staged file of its
// own beside the file it replaces and moved over it only when everything
// succeeded. Shared by convert and pages.
#pragma once

#include <filesystem>
#include <string>

#include "standin/offered_files.h"

// A file written or edited beside its final name and moved over it only on
// success, so that a failure leaves the final name as it was. The staged file
// is created exclusively (never a file or link that was already there) under
// a name no other run or staged file uses. A final name that is a symbolic
// link is written through: the file it names is replaced and the link stays.
// The finished file keeps the mode (and, where the process may, the owner) of
// the file it replaces.
//
// A staged file the kernel alone writes stays open from its creation to the
// commit and is offered to the kernel (offerToKernel), so that the save does not look its
// name up again in a folder that many workers are writing into. On Linux, such
// a file that replaces nothing is made without a name at all (O_TMPFILE) and
// linked under the final name by the commit: until then no other process sees
// it, and a failed or killed run leaves nothing behind. The link fails where
// the name is taken, so a file that must be new (Existing::Kept) needs no look
// at its name beforehand, which in a busy folder waits for every writer.
class StagedFile {
 public:
  enum class Writer {
    ByName,  // the content is written through path() by whoever opens it (a PNG writer, a copy)
    Kernel,  // the content is written only by the kernel, through offerToKernel()
  };
  // What becomes of a file (or link) found at the final name.
  enum class Existing {
    Replaced,
    Kept,  // nothing is written: the staged file is refused, or the commit fails, with finalTaken()
  };
  explicit StagedFile(std::string finalPath, Writer writer = Writer::ByName,
                      Existing existing = Existing::Replaced);
  ~StagedFile();  // removes the staged file unless it was committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // False, with `error`, when no staged file could be created; then nothing was.
  bool created(std::string& error) const;
  // The staged file's name: the kernel's name for it, even where it has none on disk.
  const std::string& path() const { return staged_; }
  // Offers the open staged file to the kernel under path() on this thread (Writer::Kernel only).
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

  std::string final_;     // as given
  std::string replaced_;  // the file that is replaced: final_, or the file its links lead to
  std::string staged_;    // empty when none could be created
  std::string createError_;
  standin::NativeFile file_ = -1;  // the staged file while it is open (Writer::Kernel), else -1
  bool replacedExists_ = false;    // something was at the replaced name when the staged file was made
  bool anonymous_ = false;         // made without a name (O_TMPFILE): linked, not renamed, by commit
  Existing existing_;
  bool finalTaken_ = false;
  bool committed_ = false;
};
