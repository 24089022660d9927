/*
 * Writes one picture as a page of the icon or cursor work file, by one of two routes that
 * storedAsPng chooses between. A PNG page is encoded by the tool and placed by editing the file's
 * bytes in memory; a bitmap page goes through fltSave with the matching page flag. Both return an
 * outcome with the status, any message or warning, and the depth stored.
 */
#include "icon_page_write.h"

#include "command.h"
#include "convert_save.h"
#include "interface/formats.h"
#include "interface/result_codes.h"
#include "png_encode.h"
#include "result_text.h"
#include "standin/host_bitmaps.h"

namespace {

constexpr int32_t PNG_PAGE_BITS = 32;
constexpr uint16_t ICON_PLANES = 1;

IconPageOutcome failed(int status, std::string message) { return {status, std::move(message), "", false, 0}; }

IconPageOutcome writePngPage(const std::string& workPath, const RgbaPicture& picture,
                             const IconPageOrder& order) {
  std::string error;
  std::vector<uint8_t> png;
  // Encoding comes before the work file is read, so a picture that cannot be encoded leaves that
  // file untouched.
  if (!encodePng(picture, order.besidePath, png, error)) return failed(EXIT_USAGE, order.name + ": " + error);
  std::vector<uint8_t> file;
  if (!readFileBytes(workPath, file, error)) return failed(EXIT_USAGE, error);
  const bool cursor = order.containerFormat == FORMAT_CURSOR;
  // A cursor's hot spot is (0, 0) until its maker sets one, as on the filter's pages.
  const EntryWords words = cursor ? EntryWords{} : EntryWords{ICON_PLANES, PNG_PAGE_BITS};
  int32_t slot = 0;
  if (!storeImageInIcon(file, cursor ? ICON_TYPE_CURSOR : ICON_TYPE_ICON, order.edit, order.page,
                        picture.width, picture.height, png, words, slot, error)) {
    return failed(EXIT_FILTER_FAILED, order.name + ": " + error);
  }
  if (!writeFileBytes(workPath, file, error)) return failed(EXIT_USAGE, error);
  // The depth reported is 32 whatever order.bits holds, since this route does not consult it.
  return {EXIT_DONE, "", "", true, PNG_PAGE_BITS};
}

IconPageOutcome writeBitmapPage(const FilterLibrary& filter, const std::string& workPath,
                                RgbaPicture& picture, const IconPageOrder& order) {
  IconPageOutcome outcome;
  // The cut comes before the blackening, so that pixels it makes fully transparent are blackened
  // too.
  if (cutAlphaToMask(picture)) {
    outcome.warning = order.name + ": partial transparency cut to a mask at alpha 128 (--store png keeps it)";
  }
  blackenTransparentPixels(picture);
  standin::OwnedBitmap bitmap;
  if (!bitmapFromPicture(picture, bitmap)) {
    return failed(EXIT_USAGE, order.name + ": no bitmap of " + std::to_string(picture.width) + " x " +
                                  std::to_string(picture.height) + " pixels could be made");
  }
  SaveOrder save;
  save.format = order.containerFormat;
  // A depth asked for wins. Otherwise it is worked out from the picture as it stands after the cut
  // and the blackening, which are the pixels actually saved.
  save.bitsPerPixel = order.bits ? *order.bits : exactBitmapDepth(picture);
  save.saveFlags = order.edit == PageEdit::Insert ? SAVE_PAGE_INSERT : SAVE_PAGE_REPLACE;
  save.page = order.page;
  const int32_t saved = saveThroughFilter(filter, bitmap.descriptor, workPath, save);
  std::string notStored;
  // The record is taken before the filter's answer is looked at, since returning first would leave
  // it behind for this path. If both report a failure, the filter's answer is the one shown.
  const bool storeFailed = writesNotStored(workPath, notStored);
  if (saved != FLT_OK) return failed(EXIT_FILTER_FAILED, order.name + ": " + filterAnswer("fltSave", saved));
  if (storeFailed) return failed(EXIT_FILTER_FAILED, order.name + ": " + notStored);
  outcome.status = EXIT_DONE;
  outcome.bitsPerPixel = save.bitsPerPixel;
  return outcome;
}

}  // namespace

// The picture is taken by value because both routes alter its pixels; the caller's own copy is not
// changed.
IconPageOutcome writeIconPage(const FilterLibrary& filter, const std::string& workPath, RgbaPicture picture,
                              const IconPageOrder& order) {
  if (storedAsPng(picture, order.store)) {
    blackenTransparentPixels(picture);
    return writePngPage(workPath, picture, order);
  }
  return writeBitmapPage(filter, workPath, picture, order);
}
