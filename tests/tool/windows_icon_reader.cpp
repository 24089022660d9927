// The format's own platform as a judge of the icons and cursors the tool
// makes: every page of FILE loaded by the system's icon functions, from the
// file by its size (LoadImageW) and from the page's own bytes
// (CreateIconFromResourceEx), then read back with GetIconInfo and GetDIBits.
// Writes OUT_DIR/page<N>-file.rgba and page<N>-bytes.rgba (red, green, blue,
// alpha, top row first) and prints one line per page and way:
//   page N file|bytes: W x H hotspot X,Y alpha|mask
// or "page N file|bytes: failed (what)". Exit status 0 when the file could be
// read at all, 2 otherwise.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint16_t u16At(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{u16At(bytes, at)} | uint32_t{u16At(bytes, at + 2)} << 16;
}

std::wstring wide(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  out.resize(static_cast<size_t>(size > 0 ? size - 1 : 0));
  return out;
}

// Rows of a bitmap as 32-bit top-down pixels (blue, green, red, x).
bool readBits(HDC dc, HBITMAP bitmap, int32_t width, int32_t height, std::vector<uint8_t>& pixels) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  pixels.assign(4 * static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS) == height;
}

// The picture of an icon: colours from the colour bitmap (or, for a monochrome
// icon, the lower half of the mask), alpha from the colour bitmap when it has
// any, else from the AND mask.
std::string readIcon(HICON icon, std::vector<uint8_t>& rgba, int32_t& width, int32_t& height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return "failed (GetIconInfo)";
  BITMAP maskBitmap{};
  GetObjectW(info.hbmMask, sizeof maskBitmap, &maskBitmap);
  width = maskBitmap.bmWidth;
  height = info.hbmColor != nullptr ? maskBitmap.bmHeight : maskBitmap.bmHeight / 2;
  HDC dc = GetDC(nullptr);
  std::vector<uint8_t> colour;
  std::vector<uint8_t> mask;
  bool read = readBits(dc, info.hbmMask, width, info.hbmColor != nullptr ? height : 2 * height, mask);
  if (info.hbmColor != nullptr) {
    read = read && readBits(dc, info.hbmColor, width, height, colour);
  } else {
    colour.assign(mask.begin() + 4 * static_cast<std::ptrdiff_t>(width) * height, mask.end());
  }
  ReleaseDC(nullptr, dc);
  const bool monochrome = info.hbmColor == nullptr;
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  if (!read) return "failed (GetDIBits)";
  bool anyAlpha = false;
  for (size_t i = 3; i < colour.size() && !monochrome; i += 4) anyAlpha = anyAlpha || colour[i] != 0;
  rgba.resize(colour.size());
  for (size_t i = 0; i < colour.size(); i += 4) {
    rgba[i] = colour[i + 2];
    rgba[i + 1] = colour[i + 1];
    rgba[i + 2] = colour[i];
    rgba[i + 3] = anyAlpha ? colour[i + 3] : (mask[i] != 0 ? 0 : 255);
  }
  return std::to_string(width) + " x " + std::to_string(height) + " hotspot " +
         std::to_string(info.xHotspot) + "," + std::to_string(info.yHotspot) +
         (anyAlpha ? " alpha" : " mask");
}

void report(const std::string& outDir, int page, const char* way, HICON icon) {
  std::string line;
  if (icon == nullptr) {
    line = "failed (no icon: error " + std::to_string(GetLastError()) + ")";
  } else {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;
    line = readIcon(icon, rgba, width, height);
    DestroyIcon(icon);
    std::ofstream out(outDir + "\\page" + std::to_string(page) + "-" + way + ".rgba", std::ios::binary);
    out.write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
  }
  std::printf("page %d %s: %s\n", page, way, line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: windows_icon_reader FILE OUT_DIR\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 6 || u16At(file, 0) != 0 || (u16At(file, 2) != 1 && u16At(file, 2) != 2)) {
    std::fprintf(stderr, "%s: not an icon or cursor file\n", argv[1]);
    return 2;
  }
  const bool cursor = u16At(file, 2) == 2;
  const uint16_t count = u16At(file, 4);
  if (file.size() < 6 + 16 * size_t{count}) return 2;
  for (int page = 1; page <= count; ++page) {
    const size_t entry = 6 + 16 * static_cast<size_t>(page - 1);
    const int width = file[entry] == 0 ? 256 : file[entry];
    const int height = file[entry + 1] == 0 ? 256 : file[entry + 1];
    const uint32_t size = u32At(file, entry + 8);
    const uint32_t offset = u32At(file, entry + 12);
    HANDLE loaded = LoadImageW(nullptr, wide(argv[1]).c_str(), cursor ? IMAGE_CURSOR : IMAGE_ICON, width,
                               height, LR_LOADFROMFILE);
    report(argv[2], page, "file", static_cast<HICON>(loaded));
    if (uint64_t{offset} + size > file.size()) {
      std::printf("page %d bytes: failed (outside the file)\n", page);
      continue;
    }
    // A cursor's resource starts with its hot spot, which the file keeps in the directory.
    std::vector<uint8_t> resource;
    if (cursor) {
      resource = {file[entry + 4], file[entry + 5], file[entry + 6], file[entry + 7]};
    }
    const auto first = file.begin() + static_cast<std::ptrdiff_t>(offset);
    resource.insert(resource.end(), first, first + static_cast<std::ptrdiff_t>(size));
    HICON made = CreateIconFromResourceEx(resource.data(), static_cast<DWORD>(resource.size()),
                                          cursor ? FALSE : TRUE, 0x00030000, width, height, LR_DEFAULTCOLOR);
    report(argv[2], page, "bytes", made);
  }
  return 0;
}
