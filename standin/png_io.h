// PNG files for the hosts: the reader and the writer.
#pragma once

#include "png_read.h"
#include "png_result.h"
#include "png_write.h"
