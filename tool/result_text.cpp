/*
 * Turns the filter's numeric codes into words for messages. The result code functions build on
 * each other: number and name, then the meaning, then the entry point in front. The name functions
 * for formats and orders stand alone, and each has an answer for values it doesn't know.
 */
#include "result_text.h"

#include "interface/formats.h"
#include "interface/result_codes.h"

// A code without a name yields null, which must not be appended to a string, hence the test.
std::string resultCodeText(int32_t code) {
  const char* name = resultCodeName(code);
  return std::to_string(code) + " " + (name != nullptr ? name : "(kernel or callback code)");
}

// The texts are literals: never null, valid for the whole run and not to be freed. A code that
// resultCodeName knows but this switch lacks would be printed with its name and yet described as
// passed back.
const char* resultCodeMeaning(int32_t code) {
  switch (code) {
    case FLT_OK: return "success";
    case FLT_E_VARIANT: return "a header variant of the family that is not described";
    case FLT_E_MEMORY: return "memory could not be allocated";
    case FLT_E_SEEK: return "the file could not be positioned";
    case FLT_E_WRITE: return "a write stored fewer bytes than asked";
    case FLT_E_READ: return "the file ended early or could not be read";
    case FLT_E_FORMAT: return "not a file of the bitmap family, or content the filter does not accept";
    case FLT_E_OPEN_READ: return "the file could not be opened for reading";
    // One code stands for both limits, so the text states each.
    case FLT_E_ICON_SIZE:
      return "the image is larger than the format holds (icon or cursor: 255 pixels, OS/2 1.x: 65535)";
    case FLT_E_NULL: return "a required pointer is missing";
    case FLT_E_OPEN_WRITE: return "the file could not be opened for writing or created";
    case FLT_E_BITS: return "bits per pixel not supported";
    case FLT_E_PAGE_RANGE: return "no such page";
    case FLT_E_ONLY_PAGE: return "the only page of a file cannot be deleted";
    default: return "a code passed back from the kernel or a callback";
  }
}

std::string filterCodeMessage(int32_t code) { return resultCodeText(code) + ": " + resultCodeMeaning(code); }

// refusalAnswer falls back on this when it finds no cause in the file; its own answer has the same
// opening words, so a change here belongs there too. `entryPoint` must not be null.
std::string filterAnswer(const char* entryPoint, int32_t code) {
  return std::string(entryPoint) + " answered " + filterCodeMessage(code);
}

const char* formatName(int32_t format) {
  switch (format) {
    case FORMAT_WIN_BMP: return "Windows bitmap";
    case FORMAT_WIN_BMP_RLE: return "Windows bitmap, run-length encoded";
    case FORMAT_OS2_V1: return "OS/2 1.x bitmap";
    case FORMAT_OS2_V2: return "OS/2 2.x bitmap";
    case FORMAT_ICON: return "icon";
    case FORMAT_CURSOR: return "cursor";
    case FORMAT_RAW: return "raw pixel data";
    case FORMAT_RAW_RLE4: return "raw pixel data, RLE4";
    case FORMAT_RAW_RLE8: return "raw pixel data, RLE8";
    case FORMAT_RAW_BITFIELDS: return "raw pixel data, colour masks";
    default: return "unknown format";
  }
}

// A value outside the two orders is reported as not stated, not treated as an error.
const char* rowOrderName(int32_t rowOrder) {
  switch (rowOrder) {
    case ROW_ORDER_TOP_FIRST: return "top row first";
    case ROW_ORDER_BOTTOM_FIRST: return "bottom row first";
    default: return "not stated";
  }
}

const char* colorOrderName(int32_t colorOrder) {
  switch (colorOrder) {
    case COLOR_ORDER_PALETTE: return "palette indices";
    case COLOR_ORDER_BGR: return "blue, green, red";
    default: return "not stated";
  }
}
