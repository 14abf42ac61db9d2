// The agreement of the pivoted LU with Crout's form on its two-lane path: this program builds the
// matrix code in, told to take that path, which the library never takes on a processor with AVX.

#include "PivotedLuAgreement.h"

#include <string>

namespace {

INSTANTIATE_TEST_SUITE_P(TwoLanes, PivotedLuAgreement, ::testing::ValuesIn(kLuCases),
                         [](const ::testing::TestParamInfo<LuCase>& info) { return std::string(info.param.name); });

} // namespace
