// fltInfo on a file the tool has opened, as a kernel calls it before it loads
// or edits the file. Shared by info, dump, pages and the loads of convert.
#pragma once

#include <cstdint>

#include "interface/records.h"

class FilterLibrary;
class KernelFile;

// `info` is zeroed first; `options` go in as the caller set them (the page
// asked for) and come back as fltInfo left them. The filter's answer.
int32_t describeOpenFile(const FilterLibrary& filter, const KernelFile& file, FileOptions& options,
                         ImageFileInfo& info);
