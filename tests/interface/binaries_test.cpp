// The Windows binaries as Windows meets them: every program large-address-aware
// (and a conversion that needs more than 2 GiB of address space succeeding),
// and each shipped binary carrying its version information and a manifest
// that marks it long-path aware for the Windows versions it names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/scratch_file.h"
#include "testkit/bmp_builder.h"

namespace {

namespace fs = std::filesystem;

// The build folder: the programs and the DLLs sit beside dibtool.exe.
fs::path buildFolder() { return fs::path(DIBTOOL_PATH).parent_path(); }

// Takes the characteristics from the file's own headers, without loading the program. A file that
// is too short or lacks the expected signatures gives 0, so the caller's flag test fails on it
// instead of passing it over.
uint16_t fileCharacteristics(const fs::path& program) {
  const std::vector<uint8_t> bytes = readWholeFile(program.string());
  if (bytes.size() < sizeof(IMAGE_DOS_HEADER)) return 0;
  IMAGE_DOS_HEADER dos;
  // Copied out instead of cast in place: the byte buffer promises no alignment for header
  // structures.
  std::memcpy(&dos, bytes.data(), sizeof dos);
  const size_t headers = static_cast<size_t>(dos.e_lfanew);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || headers + sizeof(IMAGE_NT_HEADERS32) > bytes.size()) return 0;
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, bytes.data() + headers, sizeof nt);
  return nt.Signature == IMAGE_NT_SIGNATURE ? nt.FileHeader.Characteristics : 0;
}

TEST(WindowsBinaries, EveryProgramIsLargeAddressAware) {
  int programs = 0;
  // Looks at the folder itself and not below it, and leaves the DLLs out: how much address space a
  // process gets is decided by the flag of its .exe.
  for (const fs::directory_entry& entry : fs::directory_iterator(buildFolder())) {
    if (entry.path().extension() != ".exe") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ++programs;
    EXPECT_NE(fileCharacteristics(entry.path()) & IMAGE_FILE_LARGE_ADDRESS_AWARE, 0);
  }
  // A wrong folder would pass the loop without a single check, so more than one program must have
  // been seen.
  EXPECT_GT(programs, 1);
}

// Reads one entry of the string table for language 0x0409 (US English) and code page 0x04B0
// (Unicode). An absent or empty entry gives an empty string, which fails the callers' comparisons.
// The value found points into the block, so it is returned as a copy.
std::wstring versionString(const std::vector<uint8_t>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value));
}

// Widens one char at a time, which holds for ASCII text only.
std::wstring wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

struct BinaryCase {
  const char* file;
  WORD manifestId;  // a program's own manifest is resource 1, a DLL's resource 2
  const char* licence;
};

const BinaryCase BINARY_CASES[] = {
    {"dibflt.dll", 2, "MIT licence"},
    {"dibkrn.dll", 2, "GPL-3.0-or-later"},
    {"dibtool.exe", 1, "GPL-3.0-or-later"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BinaryCase; a failure then shows the file name in place of the struct's raw bytes.
void PrintTo(const BinaryCase& binary, std::ostream* out) { *out << binary.file; }

class WindowsResources : public testing::TestWithParam<BinaryCase> {};

TEST_P(WindowsResources, VersionInformationNamesTheProductAndItsVersion) {
  const std::wstring path = (buildFolder() / GetParam().file).wstring();
  DWORD ignored = 0;
  // A size of 0 means the file has no version resource, and nothing below could be queried.
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  void* fixed = nullptr;
  UINT fixedLength = 0;
  // The root query gives the fixed part. The pointer leads into the block, which must outlive its
  // use.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &fixedLength));
  ASSERT_GE(fixedLength, sizeof(VS_FIXEDFILEINFO));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(info->dwSignature, 0xFEEF04BDu);
  // Two 16-bit halves share each DWORD: version 1.2.3 would give 0x00010002 here and 0x00030000 in
  // the next check, whose low half must be zero.
  EXPECT_EQ(info->dwFileVersionMS, static_cast<DWORD>(DIBFLT_VERSION_MAJOR << 16 | DIBFLT_VERSION_MINOR));
  EXPECT_EQ(info->dwFileVersionLS, static_cast<DWORD>(DIBFLT_VERSION_PATCH << 16));
  EXPECT_EQ(info->dwFileType, std::string(GetParam().file).ends_with(".exe") ? VFT_APP : VFT_DLL);

  EXPECT_EQ(versionString(block, L"ProductName"), L"dibflt");
  EXPECT_EQ(versionString(block, L"ProductVersion"), wide(DIBFLT_VERSION));
  EXPECT_EQ(versionString(block, L"FileVersion"), wide(DIBFLT_VERSION));
  EXPECT_EQ(versionString(block, L"OriginalFilename"), wide(GetParam().file));
  EXPECT_NE(versionString(block, L"FileDescription"), L"");
  EXPECT_NE(versionString(block, L"LegalCopyright").find(wide(GetParam().licence)), std::wstring::npos);
}

TEST_P(WindowsResources, ManifestIsLongPathAwareForTheSupportedSystems) {
  const std::wstring path = (buildFolder() / GetParam().file).wstring();
  // Mapped as data only: no code of the binary runs and its imports are not resolved.
  const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // Type 24 is RT_MANIFEST.
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(GetParam().manifestId), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no manifest resource " << GetParam().manifestId;
  const HGLOBAL loaded = LoadResource(module, found);
  // The resource has no terminating zero to rely on, so its length is passed; the copy is made
  // before FreeLibrary takes the mapping away.
  const std::string manifest(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found));
  FreeLibrary(module);
  const char* wanted[] = {
      "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">true</longPathAware>",
      "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // Windows 10 and 11
      "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",  // Windows 7
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      "processorArchitecture=\"x86\"",
  };
  // These are plain substring searches: attribute order, quotes and spacing in the manifest have
  // to match the texts exactly.
  for (const char* part : wanted)
    EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
}

INSTANTIATE_TEST_SUITE_P(Shipped, WindowsResources, testing::ValuesIn(BINARY_CASES),
                         [](const testing::TestParamInfo<BinaryCase>& info) {
                           std::string name = info.param.file;
                           // A test name may not hold a dot: dibflt.dll becomes dibflt_dll.
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

// A 16384 x 16384 bitmap of 8 bits whose run-length data ends at once: 1 KiB on
// disk, a 1 GiB target bitmap of 32 bits when loaded. Without the large-address
// flag no such block fits in the 2 GiB a 32-bit program has next to its DLLs.
std::vector<uint8_t> hugeEmptyRle8() {
  bmp::FileBuilder file;
  file.image(16384, 16384, 8);
  file.header().compression = 1;
  file.palette(bmp::greyPalette(8));
  // The pair 0x00 0x01 is the end-of-bitmap code, so no pixel is coded at all. Loaded, 16384 x
  // 16384 x 4 bytes make 2^30.
  return file.pixels({0x00, 0x01}).build();
}

TEST(WindowsLargeAddresses, PictureNeedingMoreThanTwoGiBConverts) {
  const ScratchDir dir;
  const std::string input = dir.write("huge.bmp", hugeEmptyRle8());
  const std::string output = dir.file("huge-rle4.bmp");
  // To 4 bits, run-length encoded: loaded into 32 bits, reduced, written small.
  const ToolRun run = runTool(dir, {"convert", "--format", "bmp-rle", "--bits", "4", input, output});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const ToolRun info = runTool(dir, {"info", output});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("16384 x 16384 pixels"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("4 bits per pixel"), std::string::npos) << info.out;
}

}  // namespace
