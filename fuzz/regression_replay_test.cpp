// Replays every input kept in tests/regressions/<target>/ through the fuzz
// target it once broke, with all of that target's checks.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz_targets.h"

// Printed by name in test names and messages.
void PrintTo(const FuzzTarget& target, std::ostream* out) { *out << target.name; }

namespace {

class RegressionReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(RegressionReplay, EveryKeptInputPassesItsTargetsChecks) {
  const FuzzTarget& target = GetParam();
  const std::filesystem::path directory =
      std::filesystem::path(DIBFLT_SOURCE_DIR) / "tests" / "regressions" / target.name;
  if (!std::filesystem::exists(directory)) GTEST_SKIP() << "no kept inputs for " << target.name;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const char* broken = target.run(input.data(), input.size());
    EXPECT_EQ(broken, nullptr) << broken;
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RegressionReplay, testing::ValuesIn(FUZZ_TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
