#include "shell/command_args.hpp"

#include <gmock/gmock.h>

namespace quorvel::shell {
namespace {

using nlohmann::json;

TEST(CommandArgs, RequiredArguments) {
  const json args = {{"enabled", true}, {"name", "x"}, {"count", 5}, {"negative", -2}, {"ratio", 1.5},
                     {"flag", "yes"},  {"nothing", nullptr}, {"big", 5000000000LL}};
  const Args read("cmd", args);
  EXPECT_EQ(read.required<bool>("enabled").value(), true);
  EXPECT_EQ(read.required<std::string>("name").value(), "x");
  EXPECT_EQ(read.required<std::int64_t>("count").value(), 5);
  EXPECT_EQ(read.required<double>("count").value(), 5.0);
  EXPECT_EQ(read.required<double>("ratio").value(), 1.5);
  EXPECT_EQ(read.required<json>("nothing").value(), nullptr);

  const std::pair<std::string, std::string> errors[] = {
      {read.required<bool>("missing").error(), "invalid args `missing` for command `cmd`: command cmd missing required key missing"},
      {read.required<bool>("flag").error(), "invalid args `flag` for command `cmd`: invalid type: string \"yes\", expected a boolean"},
      {read.required<bool>("nothing").error(), "invalid args `nothing` for command `cmd`: invalid type: null, expected a boolean"},
      {read.required<std::string>("count").error(), "invalid args `count` for command `cmd`: invalid type: integer `5`, expected a string"},
      {read.required<std::int64_t>("ratio").error(), "invalid args `ratio` for command `cmd`: invalid type: floating point `1.5`, expected i64"},
      {read.required<std::uint64_t>("negative").error(), "invalid args `negative` for command `cmd`: invalid value: integer `-2`, expected u64"},
      {read.required<std::int32_t>("big").error(), "invalid args `big` for command `cmd`: invalid value: integer `5000000000`, expected i32"},
      {read.required<double>("enabled").error(), "invalid args `enabled` for command `cmd`: invalid type: boolean `true`, expected f64"},
  };
  for (const auto& [got, expected] : errors) EXPECT_EQ(got, expected);
}

TEST(CommandArgs, OptionalArgumentsMayBeMissingOrNull) {
  const json args = {{"nothing", nullptr}, {"limit", 10}, {"bad", "10"}};
  const Args read("list", args);
  EXPECT_FALSE(read.optional<std::int64_t>("absent").value().has_value());
  EXPECT_FALSE(read.optional<std::int64_t>("nothing").value().has_value());
  EXPECT_EQ(read.optional<std::int64_t>("limit").value(), 10);
  EXPECT_EQ(read.optional<std::int64_t>("bad").error(),
            "invalid args `bad` for command `list`: invalid type: string \"10\", expected i64");
}

TEST(CommandArgs, ArgumentsThatAreNoObjectHaveNoKeys) {
  const json args = json::array({1, 2});
  EXPECT_EQ(Args("c", args).required<bool>("a").error(),
            "invalid args `a` for command `c`: command c missing required key a");
}

TEST(CommandArgs, RecordReaders) {
  const json args = {{"trade", {{"id", "t1"}}}};
  const std::function<runtime::Result<std::string>(const json&)> id_of = [](const json& v) -> runtime::Result<std::string> {
    if (!v.is_object() || !v.contains("id")) return runtime::Result<std::string>::failure("missing field `id`");
    return v["id"].get<std::string>();
  };
  const Args read("open_manual_trade", args);
  EXPECT_EQ(read.required_with<std::string>("trade", id_of).value(), "t1");
  const json broken = {{"trade", json::object()}};
  EXPECT_EQ(Args("open_manual_trade", broken).required_with<std::string>("trade", id_of).error(),
            "invalid args `trade` for command `open_manual_trade`: missing field `id`");
}

}  // namespace
}  // namespace quorvel::shell
