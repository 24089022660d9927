// The C host compiled as C++: the headers give a C++ host the same records,
// codes and declarations. C++ adds its own checks of the declared types.
#include <type_traits>

#include <dibflt/interface/dibflt.h>

static_assert(std::is_same<decltype(&fltLoad), FltLoadFunction>::value, "fltLoad has its pointer type");
static_assert(std::is_same<decltype(&fltSave), FltSaveFunction>::value, "fltSave has its pointer type");
static_assert(std::is_same<decltype(&fltDeletePage), FltDeletePageFunction>::value, "fltDeletePage too");

#include "host.c"
