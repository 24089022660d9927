// Checks dibflt.dll the way a kernel on Windows meets it: the export table
// (fixed ordinals, plain names, nothing in between), the kernel services it
// imports by ordinal, and the operations called through looked-up addresses.
// Runs under Wine; prints one line per check and exits non-zero on a failure.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interface/dibflt.h"
#include "kernel/services.h"
#include "testkit/byte_builder.h"

namespace {

int g_failures = 0;

// Prints a line for a pass as well as a failure and lets the run go on. Callers return by
// themselves where the next step needs what was checked.
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++g_failures;
}

// GetProcAddress takes a pointer whose high word is zero as an ordinal, so the number must fit in
// 16 bits.
FARPROC byOrdinal(HMODULE module, int32_t ordinal) {
  return GetProcAddress(module, MAKEINTRESOURCEA(ordinal));
}

// A looked-up address as the function type it has.
template <typename Function>
Function as(FARPROC address) {
  // The caller names the type, calling convention included, and nothing verifies it. A null
  // address stays null and can be tested after the cast.
  return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// A loaded module's handle is the address its image starts at, so relative virtual addresses from
// the headers are added to it.
const uint8_t* imageBase(HMODULE module) { return reinterpret_cast<const uint8_t*>(module); }

// Follows e_lfanew without checking signatures, which the loader has already done for a module it
// loaded. The 32-bit layout ties this to 32-bit modules.
const IMAGE_NT_HEADERS32* ntHeaders(HMODULE module) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(imageBase(module));
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(imageBase(module) + dos->e_lfanew);
}

const IMAGE_EXPORT_DIRECTORY* exportDirectory(HMODULE module) {
  const IMAGE_DATA_DIRECTORY& entry =
      ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0) return nullptr;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(imageBase(module) + entry.VirtualAddress);
}

struct NamedExport {
  int32_t ordinal;
  const char* name;
};

// The expected table. The 103 slots in checkExportTable come from its highest ordinal and the 5
// names from its number of rows, so a new operation means changing those numbers too.
constexpr NamedExport kFilterExports[] = {
    {1, "DllMain"}, {100, "fltInfo"}, {101, "fltLoad"}, {102, "fltSave"}, {103, "fltDeletePage"},
};

constexpr NamedExport kKernelServices[] = {
    {ORDINAL_KRN_BITMAP_LOCK, "krnBitmapLock"},
    {ORDINAL_KRN_BITMAP_ALLOCATE, "krnBitmapAllocate"},
    {ORDINAL_KRN_BITMAP_CREATE, "krnBitmapCreate"},
    {ORDINAL_KRN_BITMAP_FILL, "krnBitmapFill"},
    {ORDINAL_KRN_BITMAP_FREE, "krnBitmapFree"},
    {ORDINAL_KRN_BITMAP_SET_PALETTE, "krnBitmapSetPalette"},
    {ORDINAL_KRN_BITMAP_READ_ROW, "krnBitmapReadRow"},
    {ORDINAL_KRN_STANDARD_PALETTE, "krnStandardPalette"},
    {ORDINAL_KRN_BITMAP_INIT, "krnBitmapInit"},
    {ORDINAL_KRN_BITMAP_WRITE_ROW, "krnBitmapWriteRow"},
    {ORDINAL_KRN_BITMAP_UNLOCK, "krnBitmapUnlock"},
    {ORDINAL_KRN_FILE_CLOSE, "krnFileClose"},
    {ORDINAL_KRN_FILE_OPEN, "krnFileOpen"},
    {ORDINAL_KRN_FILE_READ, "krnFileRead"},
    {ORDINAL_KRN_FILE_SEEK, "krnFileSeek"},
    {ORDINAL_KRN_FILE_WRITE, "krnFileWrite"},
    {ORDINAL_KRN_GET_SERVICE_TABLE, "krnGetServiceTable"},
    {ORDINAL_KRN_MEM_ALLOC, "krnMemAlloc"},
    {ORDINAL_KRN_MEM_FREE, "krnMemFree"},
};

bool isFilterOrdinal(int32_t ordinal) {
  for (const NamedExport& entry : kFilterExports) {
    if (entry.ordinal == ordinal) return true;
  }
  return false;
}

void checkExportTable(HMODULE filter) {
  const IMAGE_EXPORT_DIRECTORY* directory = exportDirectory(filter);
  check(directory != nullptr, "dibflt.dll has an export directory");
  if (directory == nullptr) return;
  check(directory->Base == 1, "ordinal base is 1 (found " + std::to_string(directory->Base) + ")");
  // Slots run from the base to the highest ordinal: 103 - 1 + 1 = 103. Ordinals 2 to 99 take 98 of
  // them and stay empty, which leaves the five functions.
  check(directory->NumberOfFunctions == 103,
        "export table has 103 slots (found " + std::to_string(directory->NumberOfFunctions) + ")");
  check(directory->NumberOfNames == 5,
        "exactly five names are exported (found " + std::to_string(directory->NumberOfNames) + ")");

  std::string found;
  std::string wrong;
  for (int32_t ordinal = 1; ordinal <= 103; ++ordinal) {
    const bool present = byOrdinal(filter, ordinal) != nullptr;
    if (present) found.append(found.empty() ? "" : " ").append(std::to_string(ordinal));
    // Catches both kinds of mismatch: a function at an unlisted ordinal such as 50, and none at a
    // listed one such as 101.
    if (present != isFilterOrdinal(ordinal)) wrong.append(" ").append(std::to_string(ordinal));
  }
  check(wrong.empty(), "ordinals 1 to 103 hold functions exactly at 1 and 100-103 (found: " + found +
                           (wrong.empty() ? ")" : "; wrong:" + wrong + ")"));
  check(byOrdinal(filter, 104) == nullptr, "ordinal 104 is absent");

  for (const NamedExport& entry : kFilterExports) {
    const FARPROC named = GetProcAddress(filter, entry.name);
    check(named != nullptr && named == byOrdinal(filter, entry.ordinal),
          std::string(entry.name) + " by name is ordinal " + std::to_string(entry.ordinal));
  }
  // A 32-bit stdcall function with one pointer argument takes 4 bytes, which gives the decorated
  // forms tried here.
  check(GetProcAddress(filter, "fltInfo@4") == nullptr && GetProcAddress(filter, "_fltInfo@4") == nullptr,
        "no stdcall-decorated names are exported");
}

// Every kernel service dibflt.dll imports, it imports by ordinal.
void checkImportsByOrdinal(HMODULE filter) {
  const IMAGE_DATA_DIRECTORY& entry =
      ntHeaders(filter)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  const auto* descriptor =
      reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(imageBase(filter) + entry.VirtualAddress);
  int32_t byOrdinalCount = 0;
  int32_t byNameCount = 0;
  bool kernelSeen = false;
  // A descriptor with a zero Name ends the array. The address test skips the loop when there is no
  // import directory, since the descriptor would then point at the image base.
  for (; entry.VirtualAddress != 0 && descriptor->Name != 0; ++descriptor) {
    const char* dllName = reinterpret_cast<const char*>(imageBase(filter) + descriptor->Name);
    if (lstrcmpiA(dllName, "dibkrn.dll") != 0) continue;
    kernelSeen = true;
    // The loader overwrites the table at FirstThunk with resolved addresses, so in a loaded image
    // it is OriginalFirstThunk that still tells ordinals from names.
    const auto* thunk =
        reinterpret_cast<const IMAGE_THUNK_DATA32*>(imageBase(filter) + descriptor->OriginalFirstThunk);
    for (; thunk->u1.Ordinal != 0; ++thunk) {
      // The top bit marks an import by ordinal and the low 16 bits hold it: 0x800000BD is ordinal
      // 189.
      if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
        ++byOrdinalCount;
      } else {
        ++byNameCount;
      }
    }
  }
  check(kernelSeen, "dibflt.dll imports from dibkrn.dll");
  // Without the count above zero, an empty import list would pass.
  check(byOrdinalCount > 0 && byNameCount == 0, "every dibkrn.dll import is by ordinal (" +
                                                    std::to_string(byOrdinalCount) + " by ordinal, " +
                                                    std::to_string(byNameCount) + " by name)");
}

void checkKernelExports(HMODULE kernel) {
  std::string wrong;
  for (const NamedExport& entry : kKernelServices) {
    const FARPROC numbered = byOrdinal(kernel, entry.ordinal);
    // A service fails if its ordinal is empty or leads elsewhere than its name. The null test is
    // needed because two failed lookups would otherwise count as agreeing.
    if (numbered == nullptr || numbered != GetProcAddress(kernel, entry.name))
      wrong.append(" ").append(entry.name);
  }
  check(wrong.empty(), "dibkrn.dll exports all 19 services at their ordinals and by name" +
                           (wrong.empty() ? std::string() : " (wrong:" + wrong + ")"));
}

void checkNullRequests(HMODULE filter) {
  auto info = as<FltInfoFunction>(byOrdinal(filter, 100));
  auto load = as<FltLoadFunction>(byOrdinal(filter, 101));
  auto save = as<FltSaveFunction>(byOrdinal(filter, 102));
  auto deletePage = as<FltDeletePageFunction>(byOrdinal(filter, 103));
  if (!info || !load || !save || !deletePage) {
    check(false, "the four operations are there to call");
    return;
  }
  const int32_t results[] = {info(nullptr), load(nullptr), save(nullptr), deletePage(nullptr)};
  std::string text;
  for (int32_t result : results) text.append(" ").append(std::to_string(result));
  check(results[0] == FLT_E_NULL && results[1] == FLT_E_NULL && results[2] == FLT_E_NULL &&
            results[3] == FLT_E_NULL,
        "null request to fltInfo, fltLoad, fltSave, fltDeletePage gives -13 (got" + text + ")");
}

using DllMainFunction = int32_t(DIB_CALL*)(void*, uint32_t, void*);

void checkDllMain(HMODULE filter) {
  auto entry = as<DllMainFunction>(byOrdinal(filter, 1));
  // Silent, because checkExportTable has already failed the missing ordinal 1.
  if (entry == nullptr) return;
  bool allOne = true;
  for (uint32_t reason : {uint32_t{DLL_PROCESS_ATTACH}, uint32_t{DLL_THREAD_ATTACH},
                          uint32_t{DLL_THREAD_DETACH}, uint32_t{DLL_PROCESS_DETACH}}) {
    // The first answer other than 1 ends the calls: && skips entry for the reasons left.
    allOne = allOne && entry(filter, reason, nullptr) == 1;
  }
  check(allOne, "DllMain (ordinal 1) returns 1 for every reason");
}

// A bitmap file: 14-byte file header, 40-byte info header, no pixels needed.
std::vector<uint8_t> windowsBitmap(int32_t width, int32_t height, uint32_t bits, uint32_t compression,
                                   int32_t pixelsPerMetre) {
  ByteBuilder file;
  file.text("BM").u32(0).u16(0).u16(0).u32(54);
  file.u32(40).i32(width).i32(height).u16(1).u16(bits).u32(compression).u32(0);
  file.i32(pixelsPerMetre).i32(pixelsPerMetre).u32(0).u32(0);
  file.fill(64);
  return file.data();
}

// An icon or cursor file with `count` images, each a 40-byte header of a width × width image.
std::vector<uint8_t> iconFile(uint32_t type, uint32_t count, int32_t width) {
  ByteBuilder file;
  file.u16(0).u16(type).u16(count);
  // The directory is 6 bytes and 16 more per image: with three images the headers start at 54, 94
  // and 134.
  const uint32_t firstImage = 6 + 16 * count;
  for (uint32_t n = 0; n < count; ++n) {
    file.u8(static_cast<uint32_t>(width)).u8(static_cast<uint32_t>(width)).u8(0).u8(0).u16(1).u16(32);
    file.u32(40).u32(firstImage + 40 * n);
  }
  for (uint32_t n = 0; n < count; ++n) {
    // Icon headers count the colour rows and the mask rows together, so a 16 x 16 image states a
    // height of 32 and is expected back as 16. Only headers are written, no pixels.
    file.u32(40).i32(width).i32(2 * width).u16(1).u16(32).u32(0).u32(0).i32(3780).i32(3780).u32(0).u32(0);
  }
  return file.data();
}

// One sample file and the description expected of it. For a result other than FLT_OK only the
// result is compared. A pageCount of 0 leaves the reported page unchecked.
struct InfoCase {
  const char* name;
  std::vector<uint8_t> bytes;
  int32_t page;
  int32_t result;
  int32_t format, width, height, bitsPerPixel, rowOrder, colorOrder, imageSize, xResolution;
  int32_t pageCount;
  bool runLength;
};

void checkInfo(HMODULE filter, HMODULE kernel) {
  auto info = as<FltInfoFunction>(GetProcAddress(filter, "fltInfo"));
  using FileOpen = decltype(&krnFileOpen);
  using FileClose = decltype(&krnFileClose);
  // The handle ends up in the filter, so it has to come from the same dibkrn.dll the filter is
  // bound to.
  auto fileOpen = as<FileOpen>(byOrdinal(kernel, ORDINAL_KRN_FILE_OPEN));
  auto fileClose = as<FileClose>(byOrdinal(kernel, ORDINAL_KRN_FILE_CLOSE));
  if (!info || !fileOpen || !fileClose) {
    check(false, "fltInfo, krnFileOpen and krnFileClose are there to call");
    return;
  }

  // Image sizes are rows padded to 4 bytes, times the height: 4 pixels of 24 bits make 12 bytes,
  // times 3 is 36; 5 pixels of 8 bits make 5, padded to 8, times 2 is 16; the cursor has 64 x 16 =
  // 1024. Resolutions are pixels per metre times 0.0254: 2835 gives 72 and 3780 gives 96. The
  // height of -2 is expected as 2 with the top row first.
  const InfoCase cases[] = {
      {"24-bit 4x3 Windows bitmap", windowsBitmap(4, 3, 24, 0, 2835), 0, FLT_OK, FORMAT_WIN_BMP, 4, 3, 24,
       ROW_ORDER_BOTTOM_FIRST, COLOR_ORDER_BGR, 36, 72, 0, false},
      {"8-bit run-length bitmap stored top row first", windowsBitmap(5, -2, 8, 1, 3780), 0, FLT_OK,
       FORMAT_WIN_BMP_RLE, 5, 2, 8, ROW_ORDER_TOP_FIRST, COLOR_ORDER_PALETTE, 16, 96, 0, true},
      {"page 2 of a cursor file of three", iconFile(2, 3, 16), 2, FLT_OK, FORMAT_CURSOR, 16, 16, 32,
       ROW_ORDER_BOTTOM_FIRST, COLOR_ORDER_BGR, 1024, 96, 3, false},
      {"a text file", ByteBuilder().text(std::string(80, 'x')).data(), 0, FLT_E_FORMAT, 0, 0, 0, 0, 0, 0, 0,
       0, 0, false},
  };
  // Each case rewrites the same file, cursor and text included, so the format has to be told from
  // the content; the request carries the handle and not this name.
  const char* path = "check_dll_sample.bmp";
  for (const InfoCase& sample : cases) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
      check(false, std::string("write ") + path);
      return;
    }
    std::fwrite(sample.bytes.data(), 1, sample.bytes.size(), out);
    std::fclose(out);

    const int32_t handle = fileOpen(path, FILE_OPEN_READ_ONLY, FILE_PERMISSION_READ);
    if (handle == FILE_INVALID_HANDLE) {
      check(false, std::string("krnFileOpen (ordinal 189) opens the sample: ") + sample.name);
      continue;
    }
    ImageFileInfo fileInfo;
    // Zeroed so that a field the filter leaves alone compares as 0 and compressionName as an empty
    // string.
    std::memset(&fileInfo, 0, sizeof fileInfo);
    FileOptions options;
    std::memset(&options, 0, sizeof options);
    options.page = sample.page;
    InfoRequest request;
    std::memset(&request, 0, sizeof request);
    request.fileHandle = handle;
    request.fileInfo = &fileInfo;
    request.options = &options;
    const int32_t result = info(&request);
    // Closed before anything is compared, so the handle is gone when the next case rewrites the
    // file and when it is deleted.
    fileClose(handle);

    char described[256];
    std::snprintf(described, sizeof described,
                  "result %d format %d %dx%d %d bits row order %d colour order %d image size %d "
                  "%d dpi page %d of %d \"%s\"",
                  result, fileInfo.format, fileInfo.width, fileInfo.height, fileInfo.bitsPerPixel,
                  fileInfo.rowOrder, fileInfo.colorOrder, fileInfo.imageSize, fileInfo.xResolution,
                  fileInfo.page, fileInfo.pageCount, fileInfo.compressionName);
    bool ok = result == sample.result;
    if (ok && result == FLT_OK) {
      ok = fileInfo.format == sample.format && fileInfo.width == sample.width &&
           fileInfo.height == sample.height && fileInfo.bitsPerPixel == sample.bitsPerPixel &&
           fileInfo.rowOrder == sample.rowOrder && fileInfo.colorOrder == sample.colorOrder &&
           fileInfo.imageSize == sample.imageSize && fileInfo.xResolution == sample.xResolution &&
           fileInfo.pageCount == sample.pageCount &&
           (sample.pageCount == 0 || fileInfo.page == sample.page) &&
           std::strcmp(fileInfo.compressionName, sample.runLength ? "Run Length" : "") == 0;
    }
    check(ok, std::string("fltInfo on ") + sample.name + ": " + described);
  }
  DeleteFileA(path);
}

}  // namespace

int main() {
  HMODULE filter = LoadLibraryA("dibflt.dll");
  check(filter != nullptr, "LoadLibrary(\"dibflt.dll\")");
  if (filter == nullptr) return 1;
  // GetModuleHandleA adds no reference: this handle lasts only as long as something keeps
  // dibkrn.dll loaded, here dibflt.dll, so FreeLibrary must come last.
  HMODULE kernel = GetModuleHandleA("dibkrn.dll");
  check(kernel != nullptr, "dibkrn.dll came in with dibflt.dll");

  checkExportTable(filter);
  checkImportsByOrdinal(filter);
  if (kernel != nullptr) checkKernelExports(kernel);
  // Hands DllMain a process-detach reason while the library stays in use: the checks after it need
  // the operations to work all the same.
  checkDllMain(filter);
  checkNullRequests(filter);
  if (kernel != nullptr) checkInfo(filter, kernel);

  FreeLibrary(filter);
  std::printf("%s: %d check(s) failed\n", g_failures == 0 ? "PASSED" : "FAILED", g_failures);
  return g_failures == 0 ? 0 : 1;
}
