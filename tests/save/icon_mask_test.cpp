// The icon mask on save: the plain mask, a mask from the kernel's service,
// the inversion into the file's convention, and the masks it refuses.
#include <gtest/gtest.h>

#include "interface/dibflt.h"
#include "save/icon_mask_save.h"
#include "support/save_helpers.h"
#include "support/scratch_file.h"

using standin::Service;

namespace {

// The last `rows` x `rowBytes` bytes of an icon file: its mask rows.
std::vector<uint8_t> maskRowsOf(const std::vector<uint8_t>& file, size_t rows, size_t rowBytes) {
  // Counts back from the end, so the directory, headers, palette and colour rows in front of the
  // mask need no offsets. The file must hold at least rows * rowBytes bytes, or the start iterator
  // falls before begin().
  return std::vector<uint8_t>(file.end() - static_cast<long>(rows * rowBytes), file.end());
}

TEST(IconMaskOnSave, PlainMaskKeepsEveryPixelDrawn) {
  // Without this slot the save has no kernel mask to take, so the plain mask is what reaches the
  // file.
  standin::setServiceSlotMissing(Service::MaskFromBitmap, true);
  struct Case {
    int32_t width;
    int32_t height;
  };
  // Width 32 fills a 4-byte mask row exactly, 20 and 1 leave padding bits, and 33 spills one pixel
  // into a second group of four bytes.
  for (const Case c : {Case{32, 32}, Case{20, 3}, Case{1, 1}, Case{33, 2}}) {
    SCOPED_TRACE(c.width);
    ScratchDir dir;
    const std::string path = dir.file("plain.ico");
    savetest::SaveRecorder recorder(c.width, c.height, 8);
    FileOptions options = savetest::pageOptions();
    SaveRequest request = recorder.request(path, FORMAT_ICON, &options);
    ASSERT_EQ(fltSave(&request), FLT_OK);
    const size_t rowBytes = static_cast<size_t>(savetest::rowSize(1, c.width));
    const std::vector<uint8_t> mask =
        maskRowsOf(readWholeFile(path), static_cast<size_t>(c.height), rowBytes);
    for (size_t row = 0; row < static_cast<size_t>(c.height); ++row) {
      for (int32_t x = 0; x < c.width; ++x) {
        // The leftmost pixel is the highest bit: pixel 10 is in byte 1 at shift 5. A 0 bit in an
        // icon's mask means the pixel is drawn. Padding bits are not checked.
        const uint8_t byte = mask[row * rowBytes + static_cast<size_t>(x / 8)];
        EXPECT_EQ((byte >> (7 - x % 8)) & 1, 0) << "row " << row << " pixel " << x;
      }
    }
  }
}

// A mask service of the test's own: white (drawn) for the first four pixels of each row, black after them.
int32_t DIB_CALL halfDrawnMask(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize) {
  // Index 1 is white, so a set bit means drawn here, the opposite of the file's convention.
  const RgbQuad colours[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  const int32_t made = krnBitmapCreate(mask, descriptorSize, 1, source->width, source->height, 1, 0, colours,
                                       source->rowOrder, 0, 0);
  if (made != 1) return made;
  krnBitmapLock(mask);
  std::vector<uint8_t> row(static_cast<size_t>(mask->bytesPerLine), 0);
  // 0xF0 is 1111 0000: pixels 0 to 3 white, the rest of the row black.
  row[0] = 0xF0;
  for (int32_t y = 0; y < source->height; ++y) krnBitmapWriteRow(mask, row.data(), y, mask->bytesPerLine);
  krnBitmapUnlock(mask);
  return 1;
}

// The bitmap is created without error but is 64 pixels too wide (76 instead of 12), so the refusal
// has to come from createIconMask looking at the shape.
int32_t DIB_CALL wrongShapeMask(BitmapDescriptor* source, BitmapDescriptor* mask, int32_t descriptorSize) {
  const RgbQuad colours[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  return krnBitmapCreate(mask, descriptorSize, 1, source->width + 64, source->height, 1, 0, colours,
                         source->rowOrder, 0, 0);
}

TEST(IconMaskOnSave, ServiceMaskIsWrittenInverted) {
  BitmapDescriptor source{};
  source.width = 12;
  source.height = 3;
  // Icon files store the bottom row first, so a top-first mask has to be read backwards; the row
  // order checked below depends on this.
  source.rowOrder = ROW_ORDER_TOP_FIRST;
  BitmapDescriptor* mask = createIconMask(&source, &halfDrawnMask);
  ASSERT_NE(mask, nullptr);
  // halfDrawnMask has already unlocked the bitmap, so this one lock is createIconMask's own: the
  // mask comes back locked, ready for writeMaskRows.
  EXPECT_EQ(standin::liveCounts().locks, 1);
  ScratchDir dir;
  const std::string path = dir.file("mask.bin");
  const int32_t file =
      krnFileOpen(path.c_str(), FILE_OPEN_READ_WRITE | FILE_OPEN_CREATE, FILE_PERMISSION_WRITE);
  // Filled with 0x55 so that bytes left over from the buffer would show up in the file.
  std::vector<uint8_t> rowBuffer(16, 0x55);
  standin::setCallLogging(true);
  standin::clearCallLog();
  // Starts at row 2, steps by -1 and stops before row -1, which gives rows 2, 1, 0.
  EXPECT_EQ(writeMaskRows(file, mask, rowBuffer.data(), 2, -1, -1), FLT_OK);
  std::vector<uint32_t> rowsRead;
  for (const standin::CallRecord& call : standin::callLog()) {
    if (call.service == Service::BitmapReadRow) rowsRead.push_back(call.args.at(2));
  }
  EXPECT_EQ(rowsRead, (std::vector<uint32_t>{2, 1, 0}));
  krnFileClose(file);
  releaseIconMask(mask);
  const std::vector<uint8_t> bytes = readWholeFile(path);
  // 12 pixels need 2 bytes, padded to 4; three rows make 12 bytes.
  ASSERT_EQ(bytes.size(), 12u);
  for (size_t row = 0; row < 3; ++row) {
    EXPECT_EQ(bytes[4 * row], 0x0F);
    EXPECT_EQ(bytes[4 * row + 1], 0xFF);  // padding bits are inverted too
  }
}

TEST(IconMaskOnSave, MasksThatCannotBeUsedAreNotMade) {
  BitmapDescriptor source{};
  source.width = 12;
  source.height = 3;
  source.rowOrder = ROW_ORDER_BOTTOM_FIRST;
  EXPECT_EQ(createIconMask(&source, &wrongShapeMask), nullptr);
  // The ill-shaped mask did get created, so equal counts prove it was released again and not just
  // ignored.
  EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
  // With no mask service the plain mask is built; its first allocation or its bitmap creation
  // fails, and neither may leave anything behind.
  for (Service failing : {Service::MemAlloc, Service::BitmapCreate}) {
    standin::resetControls();
    standin::injectFault({failing, false, 1, standin::FaultKind::Fail, 0});
    EXPECT_EQ(createIconMask(&source, nullptr), nullptr);
    EXPECT_EQ(standin::liveCounts(), standin::LiveCounts{});
    standin::clearFaults();
  }
}

TEST(IconMaskOnSave, ShortMaskRowWriteIsWriteError) {
  standin::setServiceSlotMissing(Service::MaskFromBitmap, true);
  ScratchDir dir;
  const std::string path = dir.file("short.cur");
  savetest::SaveRecorder recorder(8, 4, 1);
  FileOptions options = savetest::pageOptions();
  SaveRequest request = recorder.request(path, FORMAT_CURSOR, &options);
  // Directory, entry, header, palette, four colour rows, then the second mask row.
  standin::injectFault({Service::FileWrite, false, 4 + 4 + 2, standin::FaultKind::Short, 1});
  EXPECT_EQ(fltSave(&request), FLT_E_WRITE);
  EXPECT_EQ(recorder.endCalls(), 1);
  // Directory and entry 22, header 40, two palette entries 8, four colour rows of 4, one whole
  // mask row, and 3 of the 4 bytes of the second.
  EXPECT_EQ(readWholeFile(path).size(), 22u + 40 + 8 + 16 + 4 + 3);
}

}  // namespace
