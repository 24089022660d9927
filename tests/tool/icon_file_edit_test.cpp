// The tool's own edits of icon and cursor files for PNG images: the page
// rules of the filter's page edits, the layout (a 16-byte entry opened, every
// offset moved, the image at the end) and the refusal of any directory whose
// offsets and sizes can't be trusted, with the bytes left as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/icon_builder.h"
#include "tool/icon_file_edit.h"

namespace {

// Builds small icon files in memory, hands a copy to the edit functions and reads the result back
// through little-endian readers that count pages from 1. Successful edits are checked entry by
// entry against the layout, refused ones against the whole buffer as it was. The readers index
// with at(), so a file that came out too short throws and fails its test instead of reading stray
// memory.
uint16_t u16At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint16_t(bytes.at(at) | bytes.at(at + 1) << 8);
}
// The low word comes first. Each half is widened before the shift, since a high word of 0x8000 or
// more shifted as an int would not fit.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(u16At(bytes, at)) | uint32_t(u16At(bytes, at + 2)) << 16;
}
// The image offset is at byte 12 of an entry, so page 2 is read at 6 + 16 + 12 = 34.
uint32_t offsetOf(const std::vector<uint8_t>& file, int page) {
  return u32At(file, 6 + 16 * size_t(page - 1) + 12);
}
uint32_t sizeOf(const std::vector<uint8_t>& file, int page) {
  return u32At(file, 6 + 16 * size_t(page - 1) + 8);
}

icon::Image smallImage(int32_t side) {
  icon::Image image;
  image.width = side;
  image.height = side;
  image.bitCount = 1;
  return image;
}

// Two bitmap pages of 8 and 16 pixels.
std::vector<uint8_t> twoPages() { return icon::FileBuilder().add(smallImage(8)).add(smallImage(16)).build(); }

// The PNG signature and three filler bytes, with no header chunk: the edits get width and height
// as arguments.
const std::vector<uint8_t> PNG = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};

TEST(IconFileEdit, ANewFileHoldsTheImageAfterItsDirectory) {
  std::vector<uint8_t> file;
  int32_t slot = 0;
  std::string error;
  ASSERT_TRUE(
      storeImageInIcon(file, ICON_TYPE_CURSOR, PageEdit::Insert, -1, 256, 48, PNG, {3, 4}, slot, error))
      << error;
  EXPECT_EQ(slot, 1);
  ASSERT_EQ(file.size(), 6 + 16 + PNG.size());
  EXPECT_EQ(u16At(file, 0), 0);
  EXPECT_EQ(u16At(file, 2), ICON_TYPE_CURSOR);
  EXPECT_EQ(u16At(file, 4), 1);
  EXPECT_EQ(file[6], 0);  // 256 is stored as 0
  EXPECT_EQ(file[7], 48);
  EXPECT_EQ(u16At(file, 10), 3);
  EXPECT_EQ(u16At(file, 12), 4);
  EXPECT_EQ(sizeOf(file, 1), PNG.size());
  EXPECT_EQ(offsetOf(file, 1), 22u);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 22, file.end()), PNG);
}

TEST(IconFileEdit, PagesFollowTheRulesOfThePageEdits) {
  const std::vector<uint8_t> original = twoPages();
  struct Case {
    PageEdit edit;
    int32_t page;
    int32_t slot;
  };
  // With two pages, an insert at 0 counts as 1, and -1 or a number above the count appends as page
  // 3. A replace clamps the same way, but to the last existing page, 2.
  const Case cases[] = {
      {PageEdit::Insert, 1, 1},  {PageEdit::Insert, 0, 1},   {PageEdit::Insert, 2, 2},
      {PageEdit::Insert, -1, 3}, {PageEdit::Insert, 9, 3},   {PageEdit::Replace, 1, 1},
      {PageEdit::Replace, 0, 1}, {PageEdit::Replace, -1, 2}, {PageEdit::Replace, 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + (c.edit == PageEdit::Insert ? " insert" : " replace"));
    std::vector<uint8_t> file = original;
    int32_t slot = 0;
    std::string error;
    ASSERT_TRUE(storeImageInIcon(file, ICON_TYPE_ICON, c.edit, c.page, 32, 32, PNG, {1, 32}, slot, error))
        << error;
    EXPECT_EQ(slot, c.slot);
    const bool insert = c.edit == PageEdit::Insert;
    EXPECT_EQ(u16At(file, 4), insert ? 3 : 2);
    // An insert adds an entry and the image, 16 + 11 bytes. A replace adds only the 11, because
    // the old image's bytes stay in the file with no entry pointing at them.
    EXPECT_EQ(file.size(), original.size() + (insert ? 16 : 0) + PNG.size());
    // The new image is the last thing in the file; every old image kept its bytes.
    EXPECT_EQ(offsetOf(file, slot), file.size() - PNG.size());
    EXPECT_EQ(sizeOf(file, slot), PNG.size());
    for (int old = 1; old <= 2; ++old) {
      // Old pages at or after the new slot move up by one: an insert at 2 leaves page 1 and makes
      // old page 2 page 3.
      const int page = insert && old >= slot ? old + 1 : old;
      if (!insert && page == slot) continue;
      EXPECT_EQ(offsetOf(file, page), offsetOf(original, old) + (insert ? 16u : 0u)) << "page " << page;
      EXPECT_TRUE(std::equal(original.begin() + offsetOf(original, old),
                             original.begin() + offsetOf(original, old) + sizeOf(original, old),
                             file.begin() + offsetOf(file, page)));
    }
  }
}

TEST(IconFileEdit, UntrustworthyDirectoriesAndPagesAreRefusedWithTheBytesAsTheyWere) {
  std::vector<uint8_t> insideDirectory = twoPages();
  insideDirectory[6 + 12] = 10;  // page 1's image starts inside the directory
  insideDirectory[6 + 13] = 0;
  std::vector<uint8_t> pastTheEnd = twoPages();
  pastTheEnd[6 + 16 + 8] = 0xFF;  // page 2's size runs past the file
  std::vector<uint8_t> shortDirectory = twoPages();
  // 200 entries would need 6 + 16 * 200 = 3206 bytes, far more than this file has.
  shortDirectory[4] = 200;
  std::vector<uint8_t> reserved = twoPages();
  reserved[0] = 1;
  std::vector<uint8_t> type3 = twoPages();
  type3[2] = 3;
  std::vector<uint8_t> empty = {0, 0, 1, 0, 0, 0};
  std::vector<uint8_t> full = {0, 0, 1, 0, 0xFF, 0xFF};
  // The largest count the 16-bit field can hold. The directory ends at 0xFFFF6, ten bytes below
  // 0x100000, where the loop places every image with size 0. Once the file is padded to that
  // length each entry is within bounds, which leaves the count as the only reason to refuse.
  full.resize(6 + 16 * size_t{65535}, 0);
  for (size_t n = 0; n < 65535; ++n)
    full[6 + 16 * n + 12] = 0, full[6 + 16 * n + 14] = 0x10;  // offset 0x100000...
  full.resize(0x100000, 0);
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    PageEdit edit;
    int32_t page;
    int32_t side;
    std::string message;
  };
  // The image past the end belongs to page 2 while the edit is for page 1: every entry has to be
  // sound, not just the edited one.
  const Case cases[] = {
      {"three bytes", {0, 0, 1}, PageEdit::Insert, 1, 16, "ends within its icon directory"},
      {"reserved word", reserved, PageEdit::Insert, 1, 16, "not an icon or cursor file"},
      {"type 3", type3, PageEdit::Insert, 1, 16, "not an icon or cursor file"},
      {"directory past the end", shortDirectory, PageEdit::Insert, 1, 16, "runs past the end of the file"},
      {"image inside the directory", insideDirectory, PageEdit::Insert, 1, 16, "page 1: its image"},
      {"image past the end", pastTheEnd, PageEdit::Replace, 1, 16, "page 2: its image"},
      {"page -2", twoPages(), PageEdit::Insert, -2, 16, "no page -2"},
      {"replace in an empty directory", empty, PageEdit::Replace, 1, 16, "no page to replace"},
      {"a full directory", full, PageEdit::Insert, -1, 16, "holds 65535 images"},
      {"257 pixels", twoPages(), PageEdit::Insert, 1, 257, "1 to 256 pixels a side"},
      {"0 pixels", twoPages(), PageEdit::Insert, 1, 0, "1 to 256 pixels a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = c.file;
    int32_t slot = 0;
    std::string error;
    EXPECT_FALSE(
        storeImageInIcon(file, ICON_TYPE_ICON, c.edit, c.page, c.side, c.side, PNG, {}, slot, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(file, c.file);
  }
}

TEST(IconFileEdit, EntryWordsAreSetOnExistingPagesOnly) {
  std::vector<uint8_t> file = twoPages();
  std::string error;
  ASSERT_TRUE(setEntryWords(file, 2, {7, 9}, error)) << error;
  EXPECT_EQ(u16At(file, 6 + 16 + 4), 7);
  EXPECT_EQ(u16At(file, 6 + 16 + 6), 9);
  const std::vector<uint8_t> before = file;
  // No clamping here: pages 3 and 0 fail, though storeImageInIcon accepts such numbers.
  EXPECT_FALSE(setEntryWords(file, 3, {1, 1}, error));
  EXPECT_FALSE(setEntryWords(file, 0, {1, 1}, error));
  EXPECT_EQ(file, before);
}

}  // namespace
