// The library's entry points. They refuse a missing request and otherwise
// forward to the step that implements the operation; they hold no logic but
// the one choice of a save: into the file that is there, or a new one.
#include "../detect/file_info.h"
#include "../load/load_driver.h"
#include "../pages/container_writer.h"
#include "../pages/delete_page.h"
#include "../save/save_driver.h"
#include "dibflt.h"

extern "C" {

DIBFLT_API int32_t DIB_CALL DllMain(void* /*module*/, uint32_t /*reason*/, void* /*reserved*/) { return 1; }

DIBFLT_API int32_t DIB_CALL fltInfo(InfoRequest* request) {
  if (request == nullptr) return FLT_E_NULL;
  return readFileInfo(request);
}

DIBFLT_API int32_t DIB_CALL fltLoad(LoadRequest* request) {
  if (request == nullptr) return FLT_E_NULL;
  return loadImage(request);
}

DIBFLT_API int32_t DIB_CALL fltSave(SaveRequest* request) {
  if (request == nullptr) return FLT_E_NULL;
  return addsToExistingFile(request) ? addImageToFile(request) : saveImage(request);
}

DIBFLT_API int32_t DIB_CALL fltDeletePage(DeleteRequest* request) {
  if (request == nullptr) return FLT_E_NULL;
  return deletePage(request);
}

}  // extern "C"
