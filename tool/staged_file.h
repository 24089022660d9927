// Replacing a file safely: the new content is written to a staged file of its
// own beside the file it replaces and moved over it only when everything
// succeeded. Shared by convert and pages.
#pragma once

#include <string>

// A file written or edited beside its final name and moved over it only on
// success, so that a failure leaves the final name as it was. The staged file
// is created exclusively (never a file or link that was already there) under
// a name no other run or staged file uses. A final name that is a symbolic
// link is written through: the file it names is replaced and the link stays.
// The finished file keeps the mode (and, where the process may, the owner) of
// the file it replaces.
class StagedFile {
 public:
  explicit StagedFile(std::string finalPath);
  ~StagedFile();  // removes the staged file unless it was committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  // False, with `error`, when no staged file could be created; then nothing was.
  bool created(std::string& error) const;
  const std::string& path() const { return staged_; }
  // Starts the staged file as a copy of the final one (for in-place edits).
  bool copyFromFinal(std::string& error);
  // Moves the staged file over the final name (or the file its link names).
  bool commit(std::string& error);

 private:
  std::string final_;     // as given
  std::string replaced_;  // the file that is replaced: final_, or the file its links lead to
  std::string staged_;    // empty when none could be created
  std::string createError_;
  bool committed_ = false;
};
