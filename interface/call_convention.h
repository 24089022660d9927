// The calling convention shared by the filter, the kernel services and every
// callback that crosses the boundary between them.
#pragma once

#if !defined(__i386__) && !defined(_M_IX86)
#error "dibflt speaks a 32-bit interface: build for i386 (-m32) or i686 Windows"
#endif

// One convention everywhere: stdcall, the convention of the Windows entry hook,
// used on Linux too so that both targets pass arguments the same way.
#if defined(_WIN32)
#define DIB_CALL __stdcall
#else
#define DIB_CALL __attribute__((stdcall))
#endif
