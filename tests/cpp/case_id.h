// Test names for tables of cases: each case carries its own readable id.
#pragma once

#include <gtest/gtest.h>

#include <string>

template <typename Case>
std::string case_id(const testing::TestParamInfo<Case> &param_info) {
    return param_info.param.id;
}
