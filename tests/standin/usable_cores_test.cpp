// The cores a host may use follow the process's affinity, as taskset and
// batch schedulers set it, not the machine's count.
#include <gtest/gtest.h>

#include "standin/usable_cores.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

namespace {

#if defined(_WIN32)
TEST(UsableCores, FollowTheProcessAffinity) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  ASSERT_NE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system), 0);
  const DWORD_PTR lowest = process & (~process + 1);
  ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), lowest), 0);
  const unsigned narrowed = standin::usableCores();
  ASSERT_NE(SetProcessAffinityMask(GetCurrentProcess(), process), 0);
  EXPECT_EQ(narrowed, 1u);
  EXPECT_GE(standin::usableCores(), 1u);
}
#else
TEST(UsableCores, FollowTheProcessAffinity) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  const unsigned all = standin::usableCores();
  EXPECT_EQ(all, static_cast<unsigned>(CPU_COUNT(&allowed)));
  // Narrowed to the first two cores it may use (one where it may use only one).
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &narrowed);
      ++kept;
    }
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
  const unsigned afterNarrowing = standin::usableCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
  EXPECT_EQ(afterNarrowing, static_cast<unsigned>(kept));
}
#endif

}  // namespace
