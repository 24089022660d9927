// The one translation unit that holds stb_image_resize's code (Debian's libstb-dev).
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
