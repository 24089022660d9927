// The constants keep their C++ types for C++ hosts and for the filter itself:
// typed constexpr objects, and enumerations with a fixed underlying type.
#include <type_traits>

#include "interface/dibflt.h"
#include "kernel/services.h"

// The && does not keep the second half from being compiled: a type that is no enumeration stops
// the build inside the template and does not give false.
template <typename Enumerator, typename Underlying>
constexpr bool hasUnderlying() {
  return std::is_enum<Enumerator>::value &&
         std::is_same<typename std::underlying_type<Enumerator>::type, Underlying>::value;
}

// decltype of a name gives its declared type, const included. A macro for the same number would be
// a plain int and fail here.
static_assert(std::is_same<decltype(BITMAP_DESCRIPTOR_SIZE), const int32_t>::value, "int32_t constant");
static_assert(std::is_same<decltype(COMPRESSION_NAME_CAPACITY), const int32_t>::value, "int32_t constant");
static_assert(std::is_same<decltype(FILE_INVALID_HANDLE), const int32_t>::value, "int32_t constant");
static_assert(std::is_same<decltype(FILL_PALETTE_INDEX_1), const uint32_t>::value, "uint32_t constant");
static_assert(std::is_same<decltype(APPLY_MASK_MODE), const int32_t>::value, "int32_t constant");
// The type of an enumerator is its enumeration, even an unnamed one, so one enumerator stands for
// all the others declared with it.
static_assert(hasUnderlying<decltype(FLT_E_FORMAT), int32_t>(), "result codes are int32_t");
static_assert(hasUnderlying<decltype(FORMAT_ICON), int32_t>(), "format codes are int32_t");
static_assert(hasUnderlying<decltype(SAVE_PAGE_INSERT), uint32_t>(), "save flags are uint32_t");
static_assert(hasUnderlying<decltype(RAW_HAS_MASKS), uint32_t>(), "raw flags are uint32_t");
static_assert(hasUnderlying<decltype(MASKS_888_RED), uint32_t>(), "colour masks are uint32_t");
static_assert(hasUnderlying<decltype(SEEK_FROM_END), int32_t>(), "seek origins are int32_t");
static_assert(hasUnderlying<decltype(ORDINAL_KRN_MEM_FREE), int32_t>(), "ordinals are int32_t");
// Pins the whole signature, parameter and return type.
static_assert(std::is_same<decltype(&resultCodeName), const char* (*)(int32_t)>::value, "name lookup");
