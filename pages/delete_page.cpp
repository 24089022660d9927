#include "delete_page.h"

#include "../interface/result_codes.h"
#include "../kernel/services.h"
#include "check_icon_directory.h"
#include "directory_edit.h"

namespace {

int32_t closeWith(int32_t file, int32_t result) {
  // Not checked: every change was written, or the result already names the failure.
  krnFileClose(file);
  return result;
}

}  // namespace

int32_t deletePage(DeleteRequest* request) {
  if (request->fileName == nullptr) return FLT_E_NULL;
  const int32_t file = krnFileOpen(request->fileName, FILE_OPEN_READ_WRITE, FILE_PERMISSION_READ);
  if (file == FILE_INVALID_HANDLE) return FLT_E_OPEN_WRITE;

  IconDirectoryHead head = {};
  const int32_t checked = checkIconDirectory(file, &head);
  // An empty file has no directory to edit.
  if (checked != FLT_OK) return closeWith(file, FLT_E_FORMAT);

  const int32_t page = request->page;
  const int32_t count = head.count;
  if (page == 1 && count == 1) return closeWith(file, FLT_E_ONLY_PAGE);
  if (page > count || page < 1) return closeWith(file, FLT_E_PAGE_RANGE);

  if (removeDirectoryEntry(file, page) != FLT_OK) return closeWith(file, FLT_E_WRITE);
  return closeWith(file, FLT_OK);
}
