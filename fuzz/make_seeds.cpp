// Writes the seed corpora of the fuzz targets: the sample files built in code
// (testkit/sample_files.h), every file of the public corpus, and the inputs kept in
// tests/regressions/, each wrapped in the parameter block of its target.
//
//   fuzz_make_seeds OUT_DIR [CORPUS_DIR] [REGRESSIONS_DIR]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_params.h"
#include "testkit/png_bytes.h"
#include "testkit/sample_files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// The name becomes the stem of the seed files, so it has to be unique within a target: a later
// seed of the same name replaces the earlier one.
struct Sample {
  std::string name;
  Bytes file;
};

std::vector<Sample> fixtureFiles() {
  std::vector<Sample> files;
  files.push_back({"win1", samples::bitmap(1, 9, 3)});
  files.push_back({"win4", samples::bitmap(4, 5, 4)});
  files.push_back({"win8", samples::bitmap(8, 7, 5)});
  files.push_back({"win16", samples::bitmap(16, 3, 2)});
  files.push_back({"win24-topdown", samples::bitmap(24, 3, -3)});
  files.push_back({"win32", samples::bitmap(32, 2, 2)});
  files.push_back({"win16-565", samples::bitfields(16, 0xF800, 0x7E0, 0x1F)});
  files.push_back({"win16-555", samples::bitfields(16, 0x7C00, 0x3E0, 0x1F)});
  files.push_back({"win32-888", samples::bitfields(32, 0xFF0000, 0xFF00, 0xFF)});
  files.push_back({"rle8", samples::runLength(8, samples::RLE8_STREAM, 6, 4)});
  files.push_back({"rle4", samples::runLength(4, samples::RLE4_STREAM, 5, 4)});
  files.push_back({"os2v1-8", samples::bitmap(8, 4, 3, 12)});
  files.push_back({"os2v1-24", samples::bitmap(24, 4, 3, 12)});
  files.push_back({"os2v2-4", samples::bitmap(4, 6, 2, 64)});
  files.push_back({"os2v2-16byte", samples::bitmap(8, 3, 3, 16)});
  files.push_back({"array-win", samples::bitmap(8, 4, 4, 40, 0, true)});
  files.push_back({"array-core", samples::bitmap(4, 4, 4, 12, 0, true)});
  files.push_back({"icon1", icon::FileBuilder().add(samples::iconImage(16, 4, 4)).build()});
  // Three images in one directory, so that the page 2 seed of addLoadSeeds selects a second image;
  // for icon1 the same request lies past the only page.
  files.push_back({"icon3", icon::FileBuilder()
                                .add(samples::iconImage(16, 1, 1))
                                .add(samples::iconImage(8, 8, 8))
                                .add(samples::iconImage(4, 24, 24))
                                .build()});
  files.push_back({"icon32", icon::FileBuilder().add(samples::iconImage(8, 32, 32)).build()});
  files.push_back({"cursor", icon::FileBuilder(icon::TYPE_CURSOR).add(samples::iconImage(16, 1, 1)).build()});
  return files;
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened yields an empty
// vector, not an error.
Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<Sample> corpusFiles(const fs::path& corpus) {
  std::vector<Sample> files;
  // The corpus is optional: an empty or missing path gives no samples and the run goes on with the
  // fixtures.
  if (corpus.empty() || !fs::exists(corpus)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file()) continue;
    const std::string extension = entry.path().extension().string();
    if (extension != ".bmp" && extension != ".ico" && extension != ".cur" && extension != ".dib") continue;
    // The folder is part of the name, so equal stems in different folders stay apart: g/pal8.bmp
    // becomes corpus-g-pal8. The prefix keeps these names clear of the fixtures.
    files.push_back(
        {"corpus-" + entry.path().parent_path().filename().string() + "-" + entry.path().stem().string(),
         readFile(entry.path())});
  }
  return files;
}

// Tests the fixed six-byte directory header: a reserved word of 0, then a little-endian type word,
// 1 for icons or 2 for cursors. The image count in the last two bytes is not examined.
bool isIconFile(const Bytes& file) {
  return file.size() >= 6 && file[0] == 0 && file[1] == 0 && (file[2] == 1 || file[2] == 2) && file[3] == 0;
}

// Reads little-endian byte by byte, so alignment and host order do not matter: 28 00 00 00 gives
// 40. A read past the end gives 0, which lets callers probe header fields before they know the
// file is long enough.
uint32_t u32At(const Bytes& file, size_t at) {
  if (at + 4 > file.size()) return 0;
  return static_cast<uint32_t>(file[at]) | (static_cast<uint32_t>(file[at + 1]) << 8) |
         (static_cast<uint32_t>(file[at + 2]) << 16) | (static_cast<uint32_t>(file[at + 3]) << 24);
}

// The pixel bytes of a plain bitmap file, from its data offset on.
Bytes pixelData(const Bytes& file) {
  // A file that starts with BM but ends before byte 14 reads offset 0 here and comes back whole;
  // addRawSeeds then drops it, because its header size also reads as 0.
  const size_t offset = u32At(file, 10);
  if (file.size() < 2 || file[0] != 'B' || file[1] != 'M' || offset >= file.size()) return {};
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
}

// Stores each input as root/target/name.seed, creating the target's directory when needed. The
// count is of add calls, so a replaced file counts twice.
class SeedWriter {
 public:
  explicit SeedWriter(const fs::path& root) : root_(root) {}
  void add(const std::string& target, const std::string& name, const Bytes& input) {
    const fs::path directory = root_ / target;
    fs::create_directories(directory);
    writeFile(directory / (name + ".seed"), input);
    ++count_;
  }
  int count() const { return count_; }

 private:
  fs::path root_;
  int count_ = 0;
};

// Writes several requests for one file, each changing a few fields of the defaults: a 4096-byte
// buffer, the file's own depth and size, page 1 and no band.
void addLoadSeeds(SeedWriter& out, const Sample& sample) {
  fuzzparams::LoadParams plain;
  out.add("load", sample.name, plain.encode(sample.file));
  fuzzparams::LoadParams oddBuffer;
  // Seven is no multiple of a two- or four-byte field, so fields can straddle two reads. The code
  // stores size minus one: 7 becomes 6, and decoding adds the one back.
  oddBuffer.bufferCode = fuzzparams::bufferSizeCode(7);
  oddBuffer.depth = fuzzparams::depthSelector(32);
  out.add("load", sample.name + "-buffer7", oddBuffer.encode(sample.file));
  // A one-byte buffer reads byte by byte: kept to small files, or the seed runs for long.
  fuzzparams::LoadParams tiny;
  tiny.bufferCode = fuzzparams::bufferSizeCode(sample.file.size() < 4096 ? 1 : 5);
  tiny.targetWidth = 40;  // wider than the image: rows at the file's stride in a wider buffer
  out.add("load", sample.name + "-buffer1-wide", tiny.encode(sample.file));
  fuzzparams::LoadParams band;
  band.flags = fuzzparams::LoadParams::FLAG_PARTIAL;
  band.bandTopRow = 1;
  band.bandFirstRow = 1;
  band.bandRowCount = 2;
  out.add("load", sample.name + "-band", band.encode(sample.file));
  // Page choice and the mask service matter to icons and cursors, so plain bitmaps get no such
  // seeds.
  if (isIconFile(sample.file)) {
    fuzzparams::LoadParams page2;
    page2.page = 2;
    out.add("load", sample.name + "-page2", page2.encode(sample.file));
    fuzzparams::LoadParams noMask;
    noMask.flags = fuzzparams::LoadParams::FLAG_NO_MASK_SERVICE;
    out.add("load", sample.name + "-nomask", noMask.encode(sample.file));
  }
}

// Turns a bitmap with a 40-byte header into headerless input, moving what the header said into the
// parameter block. The fixed offsets are those of that header behind the 14-byte file header.
void addRawSeeds(SeedWriter& out, const Sample& sample) {
  const Bytes pixels = pixelData(sample.file);
  if (pixels.empty()) return;
  const uint32_t width = u32At(sample.file, 18);
  // Read as signed, since a negative height marks rows stored top first.
  const int32_t height = static_cast<int32_t>(u32At(sample.file, 22));
  // The four bytes at 28 hold the 16-bit depth and the low half of the compression field; the mask
  // drops the latter.
  const uint32_t bits = u32At(sample.file, 28) & 0xFFFF;
  const uint32_t compression = u32At(sample.file, 30);
  // Other header sizes place their fields elsewhere and are skipped. Widths stop at 1023 because
  // the parameter block carries only ten bits: 1024 would decode as 0.
  if (u32At(sample.file, 14) != 40 || width == 0 || width > 1023 || height == 0) return;
  fuzzparams::RawParams raw;
  raw.width = static_cast<uint16_t>(width);
  raw.height = static_cast<uint16_t>((height < 0 ? -height : height) & 0x3FF);
  raw.depth = fuzzparams::depthSelector(static_cast<int32_t>(bits));
  // The low two bits of control are the format minus 156, and they do not follow the compression
  // numbers: RLE8 is compression 1 but needs 2 here, RLE4 is 2 but needs 1. Uncompressed data
  // keeps 0, format 156.
  if (compression == 1) raw.control = 2;  // 158
  if (compression == 2) raw.control = 1;  // 157
  if (compression == 3) {
    // Works out as 3 | 0x10 | 0x60 = 0x73, so format() gives 159 and maskSet() gives 3, the set
    // that takes its masks from the block.
    raw.control = 3 | fuzzparams::RawParams::FLAG_MASKS | (fuzzparams::RawParams::MASKS_GIVEN << 5);
    // The three masks follow the headers directly: 14 + 40 = 54.
    raw.redMask = u32At(sample.file, 54);
    raw.greenMask = u32At(sample.file, 58);
    raw.blueMask = u32At(sample.file, 62);
  }
  out.add("raw", sample.name, raw.encode(pixels));
  // The same data behind a header of its own, reached through the data offset.
  fuzzparams::RawParams offset = raw;
  offset.control = static_cast<uint8_t>(offset.control | fuzzparams::RawParams::FLAG_USE_OFFSET |
                                        fuzzparams::RawParams::FLAG_PALETTE);
  // The payload is now the whole file, so this offset has to lead past its headers to the same
  // pixels.
  offset.dataOffset = u32At(sample.file, 10);
  offset.bufferCode = fuzzparams::bufferSizeCode(3);
  out.add("raw", sample.name + "-offset", offset.encode(sample.file));
  if (compression == 1 || compression == 2) {
    fuzzparams::RleParams rle;
    rle.mode = compression == 1 ? 8 : 4;
    rle.width = static_cast<uint16_t>(width);
    // The row count is a single byte: a height of 300 is cut to 255, and a negative one gives a
    // single row.
    rle.rows = static_cast<uint8_t>(height < 0 ? 1 : (height > 255 ? 255 : height));
    out.add("rle", sample.name, rle.encode(pixels));
    // Run-length codes are byte pairs, so a one-byte buffer splits each of them across two reads.
    // Long streams use 5 to keep the seed quick.
    rle.bufferCode = fuzzparams::bufferSizeCode(pixels.size() < 4096 ? 1 : 5);
    out.add("rle", sample.name + "-buffer1", rle.encode(pixels));
  }
}

void addEditSeeds(SeedWriter& out, const Sample& sample) {
  if (!isIconFile(sample.file)) return;
  for (uint8_t op = 0; op < fuzzparams::EditParams::OP_COUNT; ++op) {
    fuzzparams::EditParams edit;
    edit.control = op;
    edit.page = static_cast<int8_t>(op == fuzzparams::EditParams::OP_APPEND ? 2 : 1);
    // Only the low two bits pick the depth, so operation 4 comes round to 1 bit again. Its upper
    // bits then name row 1, which has no effect while FLAG_FAIL_ROW is clear.
    edit.depth = op;  // 1, 4, 8, 24 bits in turn
    out.add("edit", sample.name + "-op" + std::to_string(op), edit.encode(sample.file));
  }
}

// A small PNG built byte by byte (stored deflate blocks, so no compressor):
// every colour type, bit depth, interlace and palette form (a full palette, a
// short one, one with transparency).
struct PngForm {
  int colourType;  // 0 grey, 2 colour, 3 palette, 4 grey and alpha, 6 colour and alpha
  int bitDepth;
  bool interlaced;
  bool transparency;  // a tRNS chunk: palette alphas, or one transparent grey or colour
  int paletteSize;    // entries of a palette image (0: 1 << bitDepth)
};

// PNG numbers and the zlib checksum go most significant byte first, the reverse of what u32At
// reads.
void putBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// The length counts the data alone, while the CRC covers type and data; hence the joined copy. An
// empty chunk such as IEND still takes 12 bytes.
void addChunk(Bytes& png, const char* type, const Bytes& data) {
  putBigEndian(png, static_cast<uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  putBigEndian(png, pngbytes::crc32Of(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
Bytes zlibStored(const Bytes& raw) {
  Bytes out = {0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still gets the final block a deflate stream must
  // have.
  do {
    // A stored block has a 16-bit length: 70000 bytes become blocks of 65535 and 4465, and only
    // the second carries the final bit.
    const size_t chunk = raw.size() - at < 65535 ? raw.size() - at : 65535;
    out.push_back(at + chunk == raw.size() ? 1 : 0);
    out.push_back(static_cast<uint8_t>(chunk));
    out.push_back(static_cast<uint8_t>(chunk >> 8));
    // The length is repeated as its complement, low byte first, and a decoder rejects a mismatch.
    // A chunk of 5 bytes is written 05 00 FA FF.
    out.push_back(static_cast<uint8_t>(~chunk));
    out.push_back(static_cast<uint8_t>(~chunk >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + chunk));
    at += chunk;
  } while (at < raw.size());
  // Adler-32 over the unpacked bytes, not the block headers. Reducing at each step keeps both sums
  // below 65521, so they fit the two halves of the result.
  uint32_t a = 1;
  uint32_t b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  putBigEndian(out, (b << 16) | a);
  return out;
}

// Builds the scanlines first, then wraps them in chunks. The caller must pass a colour type and
// depth that PNG allows together, as nothing here checks the pair.
Bytes pngFile(const PngForm& form, uint32_t width, uint32_t height) {
  const int channels = form.colourType == 2 ? 3 : form.colourType == 4 ? 2 : form.colourType == 6 ? 4 : 1;
  const uint32_t bitsPerPixel = static_cast<uint32_t>(channels * form.bitDepth);
  const int entries = form.paletteSize != 0 ? form.paletteSize : 1 << form.bitDepth;
  // The scanlines, each behind filter byte 0: one image, or the seven Adam7 passes.
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  // Each pass is a start column and row with a step in both directions. An image without interlace
  // is one pass with step 1, so the same loop serves both.
  const std::vector<Pass> passes =
      form.interlaced ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                      : std::vector<Pass>{{0, 0, 1, 1}};
  Bytes raw;
  uint32_t serial = 0;
  for (const Pass& pass : passes) {
    // Rounds up, since a started step still holds a pixel: width 5 from column 4 in steps of 8
    // gives (5 - 4 + 7) / 8 = 1. The comparison first keeps the unsigned subtraction from wrapping
    // when the image ends before the pass starts.
    const uint32_t passWidth = width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
    const uint32_t passHeight = height > pass.y0 ? (height - pass.y0 + pass.dy - 1) / pass.dy : 0;
    if (passWidth == 0) continue;  // an empty pass has no scanlines
    // Every row is padded to whole bytes within its own pass: 3 pixels of 4 bits are 12 bits and
    // take 2 bytes.
    const uint32_t rowBytes = (passWidth * bitsPerPixel + 7) / 8;
    for (uint32_t y = 0; y < passHeight; ++y) {
      raw.push_back(0);
      for (uint32_t x = 0; x < rowBytes; ++x, ++serial) {
        // A short palette keeps its indices inside it.
        raw.push_back(form.colourType == 3 && form.paletteSize != 0 ? 0
                                                                    : static_cast<uint8_t>(serial * 29 + y));
      }
    }
  }
  Bytes png(std::begin(pngbytes::SIGNATURE), std::end(pngbytes::SIGNATURE));
  Bytes header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {static_cast<uint8_t>(form.bitDepth), static_cast<uint8_t>(form.colourType), 0,
                               0, static_cast<uint8_t>(form.interlaced ? 1 : 0)});
  // The order of chunks is fixed by the format: IHDR first, then PLTE, tRNS after the palette it
  // refers to, the image data, and IEND last.
  addChunk(png, "IHDR", header);
  if (form.colourType == 3) {
    Bytes palette;
    for (int i = 0; i < entries; ++i) {
      palette.insert(palette.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(255 - i),
                                     static_cast<uint8_t>(i * 5)});
    }
    addChunk(png, "PLTE", palette);
    if (form.transparency) {
      Bytes alphas = {0, 100, 200};  // the first entries' alphas; the rest stay opaque
      // A tRNS chunk may not have more entries than the palette, so the two colours of a 1-bit
      // image keep just 0 and 100.
      alphas.resize(entries < 3 ? static_cast<size_t>(entries) : 3);
      addChunk(png, "tRNS", alphas);
    }
  } else if (form.transparency) {
    // The key is two bytes per sample, whatever the depth.
    addChunk(png, "tRNS", form.colourType == 0 ? Bytes{0, 1} : Bytes{0, 1, 0, 2, 0, 3});
  }
  addChunk(png, "IDAT", zlibStored(raw));
  addChunk(png, "IEND", {});
  return png;
}

void addPngSeeds(SeedWriter& out) {
  std::vector<PngForm> forms;
  // Lists only pairs the format permits: grey at all five depths, palettes up to 8 bits, the
  // others at 8 and 16. Types 4 and 6 get no transparency form, because tRNS is forbidden beside
  // an alpha channel. That makes 30 forms, each plain and interlaced.
  for (bool interlaced : {false, true}) {
    for (int depth : {1, 2, 4, 8, 16}) {
      forms.push_back({0, depth, interlaced, false, 0});
      forms.push_back({0, depth, interlaced, true, 0});
    }
    for (int depth : {8, 16}) {
      forms.push_back({2, depth, interlaced, false, 0});
      forms.push_back({2, depth, interlaced, true, 0});
      forms.push_back({4, depth, interlaced, false, 0});
      forms.push_back({6, depth, interlaced, false, 0});
    }
    for (int depth : {1, 2, 4, 8}) {
      forms.push_back({3, depth, interlaced, false, 0});
      forms.push_back({3, depth, interlaced, true, 0});
      forms.push_back({3, depth, interlaced, false, 1});
    }
  }
  // One counter drives the image size, the save choice and the limit. Widths run through 5 to 11
  // and heights through 3 to 7, and with periods 7 and 5 a size repeats only after 35 images.
  uint8_t save = 0;
  for (const PngForm& form : forms) {
    const std::string name = "png-type" + std::to_string(form.colourType) + "-depth" +
                             std::to_string(form.bitDepth) + (form.interlaced ? "-adam7" : "") +
                             (form.transparency ? "-trns" : "") + (form.paletteSize != 0 ? "-short" : "");
    // Sizes that leave partial bytes and Adam7 passes with nothing in them.
    const Bytes png = pngFile(form, 5 + save % 7, 3 + save % 5);
    if (png.empty()) continue;
    fuzzparams::PngParams params;
    // The increment happens here, so the next line sees the new value: the first image has save 0
    // and limit bits 1.
    params.save = save++;
    params.limit = static_cast<uint8_t>((save & 3) | fuzzparams::PngParams::FLAG_FIX_CHECKSUMS);
    out.add("png", name, params.encode(png));
  }
  // Above the smallest pixel limit (300), and wider than an icon holds.
  fuzzparams::PngParams limited;
  limited.limit = 3 | fuzzparams::PngParams::FLAG_FIX_CHECKSUMS;
  out.add("png", "png-above-limit", limited.encode(pngFile({2, 8, false, false, 0}, 20, 20)));
  fuzzparams::PngParams wideIcon;
  wideIcon.save = 18;  // an icon at 1 bit
  // At 300 by 2 the image has 600 pixels, too many for the limit of 300 used above, so another
  // limit is picked and the width is what gets tested.
  wideIcon.limit = 2 | fuzzparams::PngParams::FLAG_FIX_CHECKSUMS;
  out.add("png", "png-wider-than-an-icon", wideIcon.encode(pngFile({3, 1, false, false, 0}, 300, 2)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [CORPUS_DIR] [REGRESSIONS_DIR]\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  // This local does not hide the namespace of the same name: before :: only namespaces, types and
  // templates are looked up, so samples::RLE8_STREAM below still resolves.
  std::vector<Sample> samples = fixtureFiles();
  for (Sample& sample : corpusFiles(argc > 2 ? fs::path(argv[2]) : fs::path()))
    samples.push_back(std::move(sample));

  SeedWriter out(root);
  for (const Sample& sample : samples) {
    // The info target has no parameter block, so the file goes in as it is. The helpers after it
    // wrap their own and skip samples that do not suit them.
    out.add("info", sample.name, sample.file);
    addLoadSeeds(out, sample);
    addRawSeeds(out, sample);
    addEditSeeds(out, sample);
  }
  addPngSeeds(out);
  // The defaults already mean RLE8, 8 pixels wide, 4 rows and a 7-byte buffer; the RLE4 seed must
  // clear bit 0x8 of the mode.
  fuzzparams::RleParams rle8;
  out.add("rle", "rle8-codes", rle8.encode(samples::RLE8_STREAM));
  fuzzparams::RleParams rle4;
  rle4.mode = 4;
  rle4.width = 5;
  out.add("rle", "rle4-codes", rle4.encode(samples::RLE4_STREAM));

  // Inputs that once broke a target are seeds of that target as well.
  if (argc > 3 && fs::exists(argv[3])) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(argv[3])) {
      // The folder directly above a file names its target, so regressions/png/x goes to png.
      const std::string target = entry.path().parent_path().filename().string();
      // These names have to match FUZZ_TARGETS: the inputs of a target not listed here are passed
      // over silently.
      const bool known = target == "info" || target == "load" || target == "rle" || target == "raw" ||
                         target == "edit" || target == "png";
      if (!entry.is_regular_file() || !known) continue;
      // Copied without encoding, since a kept input already starts with its parameter block.
      out.add(target, "regression-" + entry.path().filename().string(), readFile(entry.path()));
    }
  }
  std::printf("%d seeds in %s\n", out.count(), root.string().c_str());
  return 0;
}
