// The in-circle and in-sphere agreement with their first forms on the split products alone: this
// program builds the predicates in, told not to take fused multiply-adds, which the library takes
// wherever the processor has them.
#include "PredicatesAgreement.h"

INSTANTIATE_TEST_SUITE_P(SplitProducts, IncircleAgreement, ::testing::ValuesIn(kIncircleCases),
                         [](const ::testing::TestParamInfo<AgreementCase> &info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(SplitProducts, InsphereAgreement, ::testing::ValuesIn(kInsphereCases),
                         [](const ::testing::TestParamInfo<AgreementCase> &info) { return std::string(info.param.name); });
