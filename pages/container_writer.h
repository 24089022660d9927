// Adding an image to an existing icon or cursor file, in place: the slot it
// takes, and the writer of the entry, the header, the palette and the rows.
#pragma once

#include <cstdint>

#include "../interface/formats.h"
#include "../interface/records.h"
#include "../kernel/services.h"

// Where a new image goes in a directory of `count` images.
struct ContainerSlot {
  int32_t slot;  // the page number the new image takes
  bool insert;   // a new page (true) or in place of page `slot` (false)
};

// The mode and slot for the request's flag word, the options' page flags and
// page, and the directory's count. FLT_OK, or FLT_E_PAGE_RANGE for a page
// below -1, a page to replace that the directory doesn't have, or an
// insertion into a directory that already holds 65535 images.
int32_t chooseContainerSlot(uint32_t requestFlags, uint32_t saveFlags, int32_t page, uint16_t count,
                            ContainerSlot* choice);

// Writes the request's image into an existing icon or cursor file, as a new
// page or in place of one, changing the file in place: new image data goes to
// the end of the file. Returns FLT_E_OPEN_WRITE, having called no callback,
// when there is no file to add to (it can't be opened, or it is empty); a
// file that isn't a sound directory is refused with FLT_E_FORMAT and a page
// out of range with FLT_E_PAGE_RANGE, both untouched and with no callback called.
// The request is the one the save driver checked: its options are present.
// `maskFromBitmap` is the kernel's svcMaskFromBitmap from the save's services table, or null.
int32_t saveIntoContainer(SaveRequest* request, MaskFromBitmapService maskFromBitmap);

// True for an icon or cursor request that names a page other than the first,
// or asks to insert or replace one: it goes into the file that is there.
bool addsToExistingFile(const SaveRequest* request);

// The save of such a request: prepareSave, then saveIntoContainer; where there
// is no file to add to, a new one-image file (saveNewFile) in its place.
int32_t addImageToFile(SaveRequest* request);
