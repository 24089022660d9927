// What lets one set of headers serve hosts in C (C99, C11) and C++ (C++11 and
// later) alike: fixed-width integers, typed constants, enumerations with a
// fixed underlying type, compile-time layout checks and header functions.
#pragma once

#if defined(__cplusplus)
#include <cstddef>
#include <cstdint>
#else
#include <stddef.h>
#include <stdint.h>
#endif

// The underlying type of an enumeration: fixed in C++, int (the same 32 bits
// on every target of this interface) in C, which has no such syntax before C23.
#if defined(__cplusplus)
#define DIB_ENUM_BASE(type) : type
#else
#define DIB_ENUM_BASE(type)
#endif

// A named constant of a given type: a constexpr object in C++, an enumeration
// constant (an int) in C, where a const object is no constant expression.
#if defined(__cplusplus) && __cplusplus >= 201703L
#define DIB_CONSTANT(type, name, value) inline constexpr type name = value
#elif defined(__cplusplus)
#define DIB_CONSTANT(type, name, value) constexpr type name = value
#else
#define DIB_CONSTANT(type, name, value) enum { name = (value) }
#endif

// A compile-time check. C99 has no static assertion: an array of negative
// size stops the build instead, declared extern so that it defines nothing.
#define DIB_JOIN_EXPANDED(a, b) a##b
#define DIB_JOIN(a, b) DIB_JOIN_EXPANDED(a, b)
#if defined(__cplusplus)
#define DIB_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define DIB_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#define DIB_STATIC_ASSERT(condition, message) \
  extern char DIB_JOIN(dib_static_assert_line_, __LINE__)[(condition) ? 1 : -1]
#endif

// The byte offset of a field, and the size of a record, in a binary layout.
#define DIB_CHECK_OFFSET(record, field, offset) \
  DIB_STATIC_ASSERT(offsetof(record, field) == (offset), #record "." #field " at byte " #offset)
#define DIB_CHECK_SIZE(record, size) \
  DIB_STATIC_ASSERT(sizeof(record) == (size), #record " of " #size " bytes")

// A function defined in a header: inline in C++, static inline in C, where a
// plain inline definition would need an external definition elsewhere.
#if defined(__cplusplus)
#define DIB_INLINE inline
#define DIB_NULL nullptr
#else
#define DIB_INLINE static inline
#define DIB_NULL ((void*)0)
#endif
