// Icon and cursor images: the page chosen, the mask read after the colour
// rows through the same buffer and applied before the last row is delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "load/load_driver.h"
#include "standin/host.h"
#include "standin/png_io.h"
#include "support/load_fixture.h"
#include "support/scratch_file.h"
#include "testkit/icon_builder.h"
#include "testkit/placed_load.h"

namespace {

using loadtest::hex;
using loadtest::LoadSetup;

icon::Image iconImage(int32_t size, uint16_t bits) {
  icon::Image image;
  image.width = size;
  image.height = size;
  image.bitCount = bits;
  std::vector<uint8_t> pixels(bmp::rowBytes(bits, static_cast<uint32_t>(size)) * static_cast<uint32_t>(size));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i);
  image.pixels = pixels;
  return image;
}

// A load of an icon file into a real kernel bitmap, which the mask service needs.
struct IconLoad {
  standin::OwnedBitmap target;
  LoadSetup setup;
  IconLoad(const std::string& path, int32_t width, int32_t height, uint16_t bits, int32_t bufferSize = 4096)
      : setup(path, width, height, 32,
              static_cast<int32_t>(bmp::rowBytes(bits, static_cast<uint32_t>(width))), bufferSize) {
    EXPECT_EQ(target.make(width, height, 32), FLT_OK);
    setup.request.bitmap = target.get();
  }
  int32_t load() { return loadImage(&setup.request); }
};

TEST(LoadIcon, MaskRowsFollowTheColourRowsAndAreAppliedBeforeTheLastRow) {
  ScratchDir dir;
  struct Case {
    int32_t size;
    uint16_t bits;
    int32_t maskRowBytes;
  };
  for (const Case& c : {Case{32, 4, 4}, Case{16, 8, 4}, Case{48, 24, 8}, Case{16, 32, 4}}) {
    SCOPED_TRACE(c.size);
    for (int32_t bufferSize : {1, 3, 4096}) {
      const std::string path = dir.write("i.ico", icon::FileBuilder().add(iconImage(c.size, c.bits)).build());
      IconLoad icon(path, c.size, c.size, c.bits, bufferSize);
      standin::clearCallLog();
      EXPECT_EQ(icon.load(), FLT_OK);
      const auto& rows = icon.setup.recorder.rows;
      ASSERT_EQ(rows.size(), static_cast<size_t>(c.size));
      const auto writes = standin::callsOf(standin::Service::BitmapWriteRow);
      ASSERT_EQ(writes.size(), static_cast<size_t>(c.size));
      EXPECT_EQ(writes[0].args.at(3), static_cast<uint32_t>(c.maskRowBytes));
      const int32_t applied = loadtest::firstLoggedCall(standin::Service::ApplyMask);
      ASSERT_GE(applied, 0);
      EXPECT_EQ(loadtest::loggedCalls(standin::Service::ApplyMask), 1);
      EXPECT_GT(applied, rows[rows.size() - 2].callsBefore - 1) << "after the last but one row was delivered";
      EXPECT_LT(applied, rows.back().callsBefore) << "before the last row is delivered";
      EXPECT_TRUE(standin::hasMask(icon.target.descriptor));
    }
  }
}

// ---- 32-bit images: the alpha or the mask, and images stored without mask rows ----

// A 32-bit image whose every pixel has alpha `alpha`, with mask rows `maskByte`
// each byte; `withMask` false leaves the mask rows out, as resource compilers do.
std::vector<uint8_t> thirtyTwoBitImage(int32_t size, uint8_t alpha, uint8_t maskByte, bool withMask) {
  icon::Image image;
  image.width = size;
  image.height = size;
  image.bitCount = 32;
  std::vector<uint8_t> pixels(static_cast<size_t>(4 * size * size), 0x40);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = alpha;
  image.pixels = pixels;
  image.mask = std::vector<uint8_t>(
      bmp::rowBytes(1, static_cast<uint32_t>(size)) * static_cast<uint32_t>(size), maskByte);
  std::vector<uint8_t> bytes = icon::imageBytes(image);
  if (!withMask) bytes.resize(40 + pixels.size());
  return bytes;
}

icon::Entry entryOf32(int32_t size) {
  icon::Entry entry;
  entry.width = static_cast<uint8_t>(size);
  entry.height = static_cast<uint8_t>(size);
  entry.bitCountOrHotspotY = 32;
  return entry;
}

// A load of one page into a 32-bit kernel bitmap through the kernel's row placement.
struct PlacedIconLoad {
  standin::OwnedBitmap target;
  ImageFileInfo info{};
  FileOptions options{};
  int32_t result = 0;
  PlacedIconLoad(const std::string& path, int32_t page, int32_t size) {
    EXPECT_EQ(target.make(size, size, 32), FLT_OK);
    info.format = FORMAT_ICON;
    info.width = size;
    info.height = size;
    info.bitsPerPixel = 32;
    options.page = page;
    standin::LoadPlacement placement;
    LoadRequest request = testkit::placedLoadRequest(path, target.get(), placement, info, options, 4096);
    result = loadImage(&request);
  }
  // Every pixel's alpha equals `alpha`.
  bool alphaEverywhere(uint8_t alpha) const {
    for (int32_t y = 0; y < target.descriptor.height; ++y) {
      for (int32_t x = 0; x < target.descriptor.width; ++x) {
        if (target.row(y)[4 * x + 3] != alpha) return false;
      }
    }
    return true;
  }
};

// The image's own alpha gives the transparency when any of it is not 0, the AND mask otherwise.
TEST(LoadIcon, ThirtyTwoBitAlphaWinsOverTheMaskAndTheMaskServesAllZeroAlpha) {
  ScratchDir dir;
  struct Case {
    const char* name;
    uint8_t alpha;
    uint8_t maskByte;
    uint8_t expectedAlpha;
  };
  const Case cases[] = {
      {"alpha 0x80, every mask bit set", 0x80, 0xFF, 0x80},
      {"alpha 0x20, mask clear", 0x20, 0x00, 0x20},
      {"alpha 0, every mask bit set", 0, 0xFF, 0},
      {"alpha 0, mask clear", 0, 0x00, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write(
        "a.ico",
        icon::FileBuilder().addRaw(thirtyTwoBitImage(16, c.alpha, c.maskByte, true), entryOf32(16)).build());
    PlacedIconLoad load(path, 1, 16);
    ASSERT_EQ(load.result, FLT_OK);
    EXPECT_TRUE(load.alphaEverywhere(c.expectedAlpha));
    // The PNG a host writes sees the same transparency.
    std::string error;
    ASSERT_EQ(standin::writePng(dir.file("a.png"), load.target.descriptor, &error), standin::PNG_OK) << error;
    standin::OwnedBitmap back;
    ASSERT_EQ(standin::readPng(dir.file("a.png"), back.descriptor, &error), standin::PNG_OK) << error;
    EXPECT_EQ(back.row(0)[3], c.expectedAlpha);
    EXPECT_EQ(back.row(15)[4 * 15 + 3], c.expectedAlpha);
  }
}

// A 32-bit image whose entry counts only its header and colour rows has no mask:
// as the only, a middle or the last page it loads whole, every mask bit clear.
TEST(LoadIcon, ThirtyTwoBitImageStoredWithoutMaskRows) {
  ScratchDir dir;
  // Its neighbour's bytes (a header of 40, then grey entries) would set mask bits if read as a mask.
  const icon::Image neighbour = iconImage(16, 8);
  struct Case {
    const char* name;
    int32_t pagesBefore;
    int32_t pagesAfter;
  };
  for (const Case& c :
       {Case{"the only page", 0, 0}, Case{"a middle page", 1, 1}, Case{"the last page", 2, 0}}) {
    for (const uint8_t alpha : {uint8_t{0}, uint8_t{0x90}}) {
      SCOPED_TRACE(std::string(c.name) + ", alpha " + std::to_string(alpha));
      icon::FileBuilder file;
      for (int32_t i = 0; i < c.pagesBefore; ++i) file.add(neighbour);
      file.addRaw(thirtyTwoBitImage(8, alpha, 0, false), entryOf32(8));
      for (int32_t i = 0; i < c.pagesAfter; ++i) file.add(neighbour);
      const std::string path = dir.write("n.ico", file.build());
      standin::clearCallLog();
      PlacedIconLoad load(path, c.pagesBefore + 1, 8);
      EXPECT_EQ(load.result, FLT_OK);
      EXPECT_EQ(loadtest::loggedCalls(standin::Service::ApplyMask), 1);
      EXPECT_TRUE(load.alphaEverywhere(alpha == 0 ? 255 : alpha));
    }
  }
  // Another depth, or an entry with room for the mask, reads the mask as before:
  // an 8-bit last image without its mask rows ends early.
  icon::Image eight = iconImage(8, 8);
  std::vector<uint8_t> cut = icon::imageBytes(eight);
  cut.resize(cut.size() - bmp::rowBytes(1, 8) * 8);
  const std::string path = dir.write("e.ico", icon::FileBuilder().addRaw(cut, icon::entryFor(eight)).build());
  IconLoad icon(path, 8, 8, 8);
  EXPECT_EQ(icon.load(), FLT_E_READ);
  // A 32-bit entry that states the mask's bytes reads them, even when the file then ends early.
  std::vector<uint8_t> stated = thirtyTwoBitImage(8, 0, 0, false);
  icon::Entry entry = entryOf32(8);
  entry.imageSize = static_cast<uint32_t>(stated.size() + bmp::rowBytes(1, 8) * 8);
  IconLoad short32(dir.write("s.ico", icon::FileBuilder().addRaw(stated, entry).build()), 8, 8, 32);
  EXPECT_EQ(short32.load(), FLT_E_READ);
}

TEST(LoadIcon, PageIsClampedAndNotWrittenBack) {
  ScratchDir dir;
  icon::Image first = iconImage(16, 8);
  icon::Image second = iconImage(32, 4);
  const std::string path = dir.write("two.ico", icon::FileBuilder().add(first).add(second).build());
  struct Case {
    int32_t page;
    int32_t expectedRows;
  };
  for (const Case& c : {Case{5, 32}, Case{2, 32}, Case{1, 16}, Case{0, 16}, Case{-3, 16}}) {
    SCOPED_TRACE(c.page);
    IconLoad icon(path, 32, 32, 4);
    icon.setup.options.page = c.page;
    EXPECT_EQ(icon.load(), FLT_OK);
    EXPECT_EQ(icon.setup.recorder.rows.size(), static_cast<size_t>(c.expectedRows));
    EXPECT_EQ(icon.setup.options.page, c.page);
  }
}

TEST(LoadIcon, MissingOptionRecordLoadsTheFirstPage) {
  ScratchDir dir;
  const std::string path =
      dir.write("two.ico", icon::FileBuilder().add(iconImage(16, 8)).add(iconImage(32, 4)).build());
  IconLoad icon(path, 16, 16, 8);
  icon.setup.request.options = nullptr;
  EXPECT_EQ(icon.load(), FLT_OK);
  EXPECT_EQ(icon.setup.recorder.rows.size(), 16u);
}

TEST(LoadIcon, MaskFailures) {
  ScratchDir dir;
  std::vector<uint8_t> whole = icon::FileBuilder().add(iconImage(16, 8)).build();
  {
    // Cut inside the mask: every row but the last delivered, then -7.
    std::vector<uint8_t> cut = whole;
    cut.resize(cut.size() - 10);
    IconLoad icon(dir.write("cut.ico", cut), 16, 16, 8);
    EXPECT_EQ(icon.load(), FLT_E_READ);
    EXPECT_EQ(icon.setup.recorder.rows.size(), 15u);
  }
  const std::string path = dir.write("whole.ico", whole);
  {
    standin::setServiceSlotMissing(standin::Service::ApplyMask, true);
    IconLoad icon(path, 16, 16, 8);
    EXPECT_EQ(icon.load(), FLT_E_NULL);
    EXPECT_EQ(icon.setup.recorder.rows.size(), 15u);
    standin::setServiceSlotMissing(standin::Service::ApplyMask, false);
  }
  for (int32_t serviceResult : {0, -3, 7}) {
    SCOPED_TRACE(serviceResult);
    standin::resetControls();
    standin::injectFault(
        {standin::Service::ApplyMask, false, 1, standin::FaultKind::Fail, serviceResult, false});
    IconLoad icon(path, 16, 16, 8);
    const int32_t result = icon.load();
    const auto applies = standin::callsOf(standin::Service::ApplyMask);
    ASSERT_EQ(applies.size(), 1u);
    EXPECT_EQ(result, applies[0].result) << "the mask service's result is the load's";
    if (serviceResult != 0) {
      EXPECT_EQ(result, serviceResult);
    }
    EXPECT_EQ(icon.setup.recorder.rows.size(), 15u);
  }
}

TEST(LoadIcon, PlainBitmapNeedsNoMaskService) {
  ScratchDir dir;
  bmp::FileBuilder file;
  file.image(1, 1, 24);
  file.pixels(hex("01 02 03 00"));
  standin::setServiceSlotMissing(standin::Service::ApplyMask, true);
  LoadSetup setup(dir.write("p.bmp", file.build()), 1, 1, 24, 4);
  EXPECT_EQ(loadImage(&setup.request), FLT_OK);
  EXPECT_EQ(setup.recorder.rows.size(), 1u);
}

TEST(LoadIcon, BandThatEndsEarlyNeverReadsTheMask) {
  ScratchDir dir;
  IconLoad icon(dir.write("b.ico", icon::FileBuilder().add(iconImage(16, 8)).build()), 16, 16, 8);
  icon.setup.request.partialLoad = 1;
  icon.setup.request.bandTopRow = 0;
  icon.setup.request.bandRowCount = 4;  // bottom-up: stored rows 12 to 15, the last one included
  EXPECT_EQ(icon.load(), FLT_OK);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::ApplyMask), 1);

  standin::resetControls();
  IconLoad early(dir.file("b.ico"), 16, 16, 8);
  early.setup.request.partialLoad = 1;
  early.setup.request.bandTopRow = 8;
  early.setup.request.bandRowCount = 4;  // stored rows 4 to 7
  EXPECT_EQ(early.load(), FLT_OK);
  EXPECT_EQ(early.setup.recorder.rows.size(), 4u);
  EXPECT_EQ(loadtest::loggedCalls(standin::Service::ApplyMask), 0);
}

TEST(LoadIcon, HeaderFailures) {
  ScratchDir dir;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  icon::Image wrongSize = iconImage(16, 8);
  wrongSize.headerSize = 64;
  icon::Entry farEntry = icon::entryFor(iconImage(16, 8));
  farEntry.imageOffset = 0x90000000u;
  const Case cases[] = {
      {"count 0", icon::FileBuilder().count(0).add(iconImage(16, 8)).build()},
      {"type 3", icon::FileBuilder(3).add(iconImage(16, 8)).build()},
      {"entry cut", hex("00 00 01 00 01 00 10 10 00 00")},
      {"image header not 40 bytes", icon::FileBuilder().add(wrongSize).build()},
      {"image offset past 32-bit positions", icon::FileBuilder().add(iconImage(16, 8), farEntry).build()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IconLoad icon(dir.write("h.ico", c.bytes), 16, 16, 8);
    EXPECT_EQ(icon.load(), FLT_E_FORMAT);
    EXPECT_TRUE(icon.setup.recorder.rows.empty());
  }
}

// A seek to the entry or the image that does not land would load another
// page's pixels; the file is then unreadable.
TEST(LoadIcon, SeekThatDoesNotLandIsAFormatFailure) {
  ScratchDir dir;
  const std::string path =
      dir.write("three.ico",
                icon::FileBuilder().add(iconImage(16, 8)).add(iconImage(8, 8)).add(iconImage(4, 8)).build());
  // Seeks of a load of page 2: back to byte 0, the entry, the image.
  for (int32_t nth : {2, 3}) {
    SCOPED_TRACE(nth);
    IconLoad icon(path, 8, 8, 8);
    icon.setup.options.page = 2;
    standin::resetControls();
    standin::injectFault({standin::Service::FileSeek, false, nth, standin::FaultKind::Fail, 0, false});
    EXPECT_EQ(icon.load(), FLT_E_FORMAT);
    EXPECT_TRUE(icon.setup.recorder.rows.empty());
  }
}

// Every kernel call of an icon load failed once in turn: a code, and no handle,
// block, bitmap or lock left behind.
TEST(LoadIcon, EveryFailedKernelCallGivesACodeAndLeavesNothingBehind) {
  ScratchDir dir;
  const std::string path = dir.write("s.ico", icon::FileBuilder().add(iconImage(16, 4)).build());
  std::vector<standin::CallRecord> probeLog;
  {
    IconLoad probe(path, 16, 16, 4);
    standin::resetControls();
    ASSERT_EQ(probe.load(), FLT_OK);
    probeLog = standin::callLog();
  }
  for (size_t i = 0; i < probeLog.size(); ++i) {
    const standin::Service service = probeLog[i].service;
    if (service == standin::Service::FileClose || service == standin::Service::MemFree ||
        service == standin::Service::BitmapFree || service == standin::Service::BitmapUnlock) {
      continue;
    }
    SCOPED_TRACE(std::to_string(i + 1) + " " + standin::serviceName(service));
    IconLoad icon(path, 16, 16, 4);
    const standin::LiveCounts before = standin::liveCounts();
    standin::resetControls();
    standin::injectFault({service, true, static_cast<int32_t>(i + 1), standin::FaultKind::Fail, 0, false});
    const int32_t result = icon.load();
    if (service == standin::Service::MemAlloc) {
      EXPECT_EQ(result, FLT_E_MEMORY);
    }
    if (service == standin::Service::BitmapInit || service == standin::Service::BitmapAllocate ||
        service == standin::Service::ApplyMask) {
      EXPECT_NE(result, FLT_OK);
    }
    EXPECT_EQ(standin::liveCounts(), before);
  }
}

}  // namespace
