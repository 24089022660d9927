// The files a host offers the kernel (offered_files.h): each thread's own list
// of offers, and the storage krnFileOpen and openUtf8File find in it.
#include <algorithm>
#include <string>
#include <vector>

#include "file_storage.h"
#include "offered_files.h"

namespace standin::detail {
namespace {

// This thread's offered open files, latest last: a thread's own, so that
// opening needs no lock. Made by the first offer and freed when the last is
// withdrawn, so that the thread-local is a plain pointer: a thread-local
// vector kept the Windows build's multi-threaded processes from ending (mingw-w64, Wine).
struct OfferedFile {
  std::string name;
  NativeFile file = 0;
  OfferedAccess access = OfferedAccess::ReadWrite;
};
thread_local std::vector<OfferedFile>* threadOffers = nullptr;

// This thread's latest offer of `name`, or null.
const OfferedFile* latestOffer(const char* name) {
  if (threadOffers == nullptr) return nullptr;
  const std::vector<OfferedFile>& offers = *threadOffers;
  const auto offer = std::find_if(offers.rbegin(), offers.rend(),
                                  [name](const OfferedFile& offered) { return offered.name == name; });
  return offer == offers.rend() ? nullptr : &*offer;
}

}  // namespace

std::unique_ptr<FileStorage> openOfferedFile(const char* name, int32_t flags) {
  const OfferedFile* const offer = latestOffer(name);
  if (offer == nullptr) return nullptr;
  if (offer->access == OfferedAccess::ReadOnly && (flags & FILE_ACCESS_MASK) != FILE_OPEN_READ_ONLY) {
    return nullptr;
  }
  return hostFileStorage(offer->file);
}

bool offeredNativeFile(const char* name, bool writing, NativeFile& file) {
  const OfferedFile* const offer = latestOffer(name);
  if (offer == nullptr || (writing && offer->access == OfferedAccess::ReadOnly)) return false;
  file = offer->file;
  return true;
}

}  // namespace standin::detail

namespace standin {

void offerOpenFile(const std::string& name, NativeFile file, OfferedAccess access) {
  if (detail::threadOffers == nullptr) detail::threadOffers = new std::vector<detail::OfferedFile>();
  detail::threadOffers->push_back({name, file, access});
}

void withdrawOpenFile() {
  std::vector<detail::OfferedFile>* const offers = detail::threadOffers;
  if (offers == nullptr) return;
  offers->pop_back();
  if (!offers->empty()) return;
  delete offers;
  detail::threadOffers = nullptr;
}

}  // namespace standin
