#!/usr/bin/env bash
# The whole test suite in the build with AddressSanitizer and
# UndefinedBehaviorSanitizer (preset linux-i386-asan): every CTest test,
# stopping the process at the first error a sanitizer reports.
# Environment: JOBS (parallel jobs, default: cores).
set -uo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

cmake --preset linux-i386-asan >/dev/null || exit 1
cmake --build --preset linux-i386-asan -j"$JOBS" || exit 1

# Leaks are errors too; an allocation the kernel can't make returns null, as it would.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:halt_on_error=1:allocator_may_return_null=1:strict_string_checks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --preset linux-i386-asan -j"$JOBS"
