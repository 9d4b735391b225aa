/*
 * Checks how loosely typed JSON parameters are read: numbers convert to double, switches need a
 * real JSON true, and anything else gives the fallback or false without an error.
 */
#include "strategy/custom_params.hpp"

#include <gmock/gmock.h>

namespace quorvel::strategy {
namespace {

struct ParamCase {
  const char* name;
  nlohmann::json params;
  double want;
};

class GetF64Param : public ::testing::TestWithParam<ParamCase> {};

// The fallback of -1.0 equals no numeric case's value, so getting it proves that the input was
// rejected; "8000" as text is not parsed.
TEST_P(GetF64Param, NumbersOnlyElseTheFallback) {
  EXPECT_DOUBLE_EQ(get_f64_param(GetParam().params, "min_market_cap", -1.0), GetParam().want);
}

// The last argument turns the case name into the test name, so names must be unique and use just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetF64Param,
    ::testing::Values(ParamCase{"float", {{"min_market_cap", 8000.5}}, 8000.5},
                      ParamCase{"integer", {{"min_market_cap", 10}}, 10.0},
                      ParamCase{"negative_integer", {{"min_market_cap", -3}}, -3.0},
                      ParamCase{"unsigned", {{"min_market_cap", std::uint64_t{42}}}, 42.0},
                      ParamCase{"boolean", {{"min_market_cap", true}}, -1.0},
                      ParamCase{"text_number", {{"min_market_cap", "8000"}}, -1.0},
                      ParamCase{"null", {{"min_market_cap", nullptr}}, -1.0},
                      ParamCase{"missing", {{"max_hold_minutes", 10}}, -1.0},
                      ParamCase{"not_an_object", nlohmann::json::array({1, 2}), -1.0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlagParam, OnlyTheJsonValueTrueSetsASwitch) {
  const nlohmann::json on = {{"ignore_stop_loss", true}};
  EXPECT_TRUE(flag_param(on, "ignore_stop_loss"));
  EXPECT_FALSE(flag_param(on, "ignore_trailing_stop"));
  // The last value is a default-constructed json, which is null.
  for (const nlohmann::json& value : {nlohmann::json(false), nlohmann::json(1), nlohmann::json("true"), nlohmann::json()}) {
    EXPECT_FALSE(flag_param({{"ignore_stop_loss", value}}, "ignore_stop_loss")) << value.dump();
  }
  // A lookup by key in an array must give false, not throw.
  EXPECT_FALSE(flag_param(nlohmann::json::array({true}), "ignore_stop_loss"));
}

}  // namespace
}  // namespace quorvel::strategy
