// A save through the banded callbacks, which read the picture band by band,
// writes the same file as a save of the whole picture, for every depth it
// prepares; a band that can't be read ends the save with its code. A picture
// held whole and saved from its own rows writes that file too, with the same
// kernel calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "interface/dibflt.h"
#include "interface/formats.h"
#include "standin/banded_save.h"
#include "standin/host.h"
#include "standin/mask_services.h"
#include "standin/save_side.h"
#include "standin/test_controls.h"
#include "support/band_server.h"
#include "support/scratch_file.h"

namespace {

using bandtest::BandServer;
using standin::OwnedBitmap;

// A picture of 13 x 11 at `bits`, every pixel byte from its position (bit 15 of some 5-5-5 words set);
// the rows' padding is 0, as in a picture loaded through the filter.
void drawSource(OwnedBitmap& bitmap, int32_t bits, int32_t rowOrder) {
  ASSERT_EQ(bitmap.make(13, 11, bits), 1);
  bitmap.descriptor.rowOrder = rowOrder;
  bitmap.descriptor.xResolution = 72;
  bitmap.descriptor.yResolution = 150;
  const uint32_t stored = (13 * static_cast<uint32_t>(bits) + 7) / 8;
  for (int32_t r = 0; r < 11; ++r) {
    for (uint32_t i = 0; i < stored; ++i) {
      uint8_t value = static_cast<uint8_t>(r * 31 + static_cast<int32_t>(i) * 7);
      bitmap.row(r)[i] = value;
    }
  }
  if (bits <= 8) {
    std::vector<RgbQuad> palette(size_t{1} << bits);
    for (size_t i = 0; i < palette.size(); ++i)
      palette[i] =
          RgbQuad{static_cast<uint8_t>(i), static_cast<uint8_t>(3 * i), static_cast<uint8_t>(255 - i), 0};
    standin::setBitmapPalette(bitmap.descriptor, palette.data(), static_cast<int32_t>(palette.size()));
  }
}

struct BandedCase {
  int32_t sourceBits;
  int32_t targetBits;
  int32_t format;
  int32_t rowOrder;
};

void PrintTo(const BandedCase& c, std::ostream* os) {
  *os << c.sourceBits << " to " << c.targetBits << " bits, format " << c.format << ", row order "
      << c.rowOrder;
}

class BandedSaves : public testing::TestWithParam<BandedCase> {};

TEST_P(BandedSaves, WriteTheFileASaveOfTheWholePictureWrites) {
  const BandedCase& c = GetParam();
  OwnedBitmap source;
  drawSource(source, c.sourceBits, c.rowOrder);
  ScratchDir dir;
  FileOptions options;
  std::memset(&options, 0, sizeof options);

  const std::string whole = dir.file("whole.bmp");
  standin::SavePreparation preparation;
  SaveRequest wholeRequest = standin::saveRequestThroughCallbacks(whole.c_str(), source.get(), c.targetBits,
                                                                  c.format, preparation, &options);
  ASSERT_EQ(fltSave(&wholeRequest), FLT_OK);

  for (int32_t bandRows : {1, 4, 11}) {
    BandServer server{&source};
    standin::BandSource bands{13, 11, c.sourceBits, BandServer::read, &server, bandRows};
    standin::BandedSave context;
    context.source = &bands;
    BitmapDescriptor shape = standin::bandedSaveShape(bands, c.rowOrder, 72, 150);
    const std::string banded = dir.file("banded.bmp");
    SaveRequest request =
        standin::saveRequestFromBands(banded.c_str(), &shape, c.targetBits, c.format, context, &options);
    ASSERT_EQ(fltSave(&request), FLT_OK) << context.error;
    EXPECT_TRUE(readWholeFile(banded) == readWholeFile(whole)) << "bands of " << bandRows << " rows";
    EXPECT_EQ(server.calls, (11 + bandRows - 1) / bandRows) << "each band read once";
  }
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);  // the source
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, BandedSaves,
                         testing::Values(BandedCase{1, 1, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{4, 4, FORMAT_OS2_V1, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{8, 8, FORMAT_WIN_BMP_RLE, ROW_ORDER_TOP_FIRST},
                                         BandedCase{8, 24, FORMAT_OS2_V2, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{16, 16, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{16, 24, FORMAT_OS2_V1, ROW_ORDER_TOP_FIRST},
                                         BandedCase{24, 24, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST},
                                         BandedCase{24, 32, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{32, 24, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{32, 16, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST}));

// The services the filter called, in order, with their results; a block's address and a file's
// handle count only as given (1) or not (0), and no argument is compared (they hold addresses).
std::vector<std::pair<std::string, int32_t>> loggedServices() {
  std::vector<std::pair<std::string, int32_t>> services;
  for (const standin::CallRecord& call : standin::callLog()) {
    const bool address =
        call.service == standin::Service::MemAlloc || call.service == standin::Service::FileOpen;
    const int32_t given = call.result != 0 && call.result != -1 ? 1 : 0;
    services.emplace_back(standin::serviceName(call.service), address ? given : call.result);
  }
  return services;
}

class HeldSaves : public testing::TestWithParam<BandedCase> {};

TEST_P(HeldSaves, WriteTheFileAndMakeTheCallsOfASaveThroughAWorkBitmap) {
  const BandedCase& c = GetParam();
  OwnedBitmap source;
  drawSource(source, c.sourceBits, c.rowOrder);
  ASSERT_TRUE(standin::heldSaveDepth(source.descriptor, c.targetBits));
  ScratchDir dir;
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  standin::setCallLogging(true);

  const std::string whole = dir.file("whole.bmp");
  standin::SavePreparation preparation;
  SaveRequest wholeRequest = standin::saveRequestThroughCallbacks(whole.c_str(), source.get(), c.targetBits,
                                                                  c.format, preparation, &options);
  standin::clearCallLog();
  ASSERT_EQ(fltSave(&wholeRequest), FLT_OK);
  const auto wholeCalls = loggedServices();

  const std::string held = dir.file("held.bmp");
  standin::BandedSave context;
  SaveRequest request =
      standin::saveRequestFromHeld(held.c_str(), source.get(), c.targetBits, c.format, context, &options);
  standin::clearCallLog();
  ASSERT_EQ(fltSave(&request), FLT_OK) << context.error;
  const auto heldCalls = loggedServices();
  standin::setCallLogging(false);

  EXPECT_TRUE(readWholeFile(held) == readWholeFile(whole));
  EXPECT_EQ(heldCalls, wholeCalls);
  EXPECT_EQ(request.format, wholeRequest.format);
  EXPECT_EQ(request.flags, wholeRequest.flags);
  EXPECT_EQ(context.bandCount, 0) << "no band read";
  EXPECT_EQ(standin::liveCounts().bitmaps, 1);  // the source
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
}

// Every depth a file is written at, from the depths pictures are held at (a PNG at 24 or 32 bits).
INSTANTIATE_TEST_SUITE_P(Depths, HeldSaves,
                         testing::Values(BandedCase{1, 1, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{4, 4, FORMAT_OS2_V1, ROW_ORDER_TOP_FIRST},
                                         BandedCase{8, 8, FORMAT_WIN_BMP_RLE, ROW_ORDER_TOP_FIRST},
                                         BandedCase{8, 8, FORMAT_CURSOR, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{8, 24, FORMAT_OS2_V2, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{16, 16, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{24, 16, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST},
                                         BandedCase{24, 24, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST},
                                         BandedCase{24, 24, FORMAT_ICON, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{24, 32, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{32, 16, FORMAT_WIN_BMP, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{32, 24, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST},
                                         BandedCase{32, 24, FORMAT_WIN_BMP_RLE, ROW_ORDER_BOTTOM_FIRST},
                                         BandedCase{32, 24, FORMAT_ICON, ROW_ORDER_TOP_FIRST},
                                         BandedCase{32, 32, FORMAT_WIN_BMP, ROW_ORDER_TOP_FIRST}));

TEST(HeldSaveDepths, OnlyWhatTheHeldRowsGiveAsTheyAre) {
  OwnedBitmap picture;
  drawSource(picture, 8, ROW_ORDER_BOTTOM_FIRST);
  EXPECT_TRUE(standin::heldSaveDepth(picture.descriptor, 8));
  EXPECT_TRUE(standin::heldSaveDepth(picture.descriptor, 32));
  // A palette made from the whole picture, or indexes moved to a deeper palette, need a work bitmap.
  EXPECT_FALSE(standin::heldSaveDepth(picture.descriptor, 4));
  EXPECT_FALSE(standin::heldSaveDepth(picture.descriptor, 2));
  OwnedBitmap deep;
  drawSource(deep, 24, ROW_ORDER_BOTTOM_FIRST);
  EXPECT_FALSE(standin::heldSaveDepth(deep.descriptor, 8));
  // An icon's loaded mask makes pixels transparent on the way to a deeper depth.
  OwnedBitmap mask;
  ASSERT_EQ(mask.make(13, 11, 1), 1);
  ASSERT_EQ(svcApplyMask(picture.get(), 0, mask.get(), APPLY_MASK_MODE), 1);
  EXPECT_FALSE(standin::heldSaveDepth(picture.descriptor, 32));
  // No pixels, or a descriptor this kernel did not set up.
  OwnedBitmap empty;
  EXPECT_FALSE(standin::heldSaveDepth(empty.descriptor, 24));
  BitmapDescriptor copy = deep.descriptor;
  EXPECT_FALSE(standin::heldSaveDepth(copy, 24));

  // The start callback refuses a depth the held rows don't give, and leaves nothing.
  standin::BandedSave context;
  ScratchDir dir;
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  const std::string path = dir.file("refused.bmp");
  SaveRequest request =
      standin::saveRequestFromHeld(path.c_str(), deep.get(), 8, FORMAT_WIN_BMP, context, &options);
  EXPECT_EQ(fltSave(&request), FLT_E_BITS);
  EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
  EXPECT_EQ(standin::liveCounts().openHandles, 0);
}

TEST(BandedSaveFailures, AFailedBandEndsTheSaveWithItsCodeAndLeavesNothing) {
  OwnedBitmap source;
  drawSource(source, 8, ROW_ORDER_BOTTOM_FIRST);
  ScratchDir dir;
  FileOptions options;
  std::memset(&options, 0, sizeof options);
  // The first read is in the start callback (the palette), the later ones among the rows.
  for (int32_t failAt : {1, 2, 3}) {
    SCOPED_TRACE(failAt);
    BandServer server{&source, 0, failAt};
    standin::BandSource bands{13, 11, 8, BandServer::read, &server, 4};
    standin::BandedSave context;
    context.source = &bands;
    BitmapDescriptor shape = standin::bandedSaveShape(bands, ROW_ORDER_BOTTOM_FIRST, 0, 0);
    const std::string path = dir.file("failed.bmp");
    SaveRequest request =
        standin::saveRequestFromBands(path.c_str(), &shape, 8, FORMAT_WIN_BMP, context, &options);
    EXPECT_EQ(fltSave(&request), FLT_E_READ);
    EXPECT_EQ(context.failure, FLT_E_READ);
    EXPECT_FALSE(context.error.empty());
    EXPECT_EQ(standin::liveCounts().memoryBlocks, 0);
    EXPECT_EQ(standin::liveCounts().openHandles, 0);
  }
  // A depth that needs a palette made from the whole picture is not prepared in bands.
  EXPECT_FALSE(standin::bandedSaveDepth(24, 8));
  EXPECT_FALSE(standin::bandedSaveDepth(8, 4));
  EXPECT_TRUE(standin::bandedSaveDepth(8, 32));
}

}  // namespace
