// Text for the codes the filter answers with, shared by the commands' output.
#pragma once

#include <cstdint>
#include <string>

// "-9 FLT_E_FORMAT"; a value the filter never produces itself (a code passed
// back from the kernel or a callback) reads "-3 (kernel or callback code)".
std::string resultCodeText(int32_t code);
// One line on what the code means for the file or the request.
const char* resultCodeMeaning(int32_t code);
// "-310 FLT_E_PAGE_RANGE: no such page": the code, its name and its meaning.
std::string filterCodeMessage(int32_t code);
// "fltLoad answered -9 FLT_E_FORMAT: ...": what one entry point of the filter answered.
std::string filterAnswer(const char* entryPoint, int32_t code);
// "Windows bitmap" for 6 and so on; "unknown format" for codes the filter does not use.
const char* formatName(int32_t format);
const char* rowOrderName(int32_t rowOrder);
const char* colorOrderName(int32_t colorOrder);
