/*
 * Checks how SetupConfig is read from a JSON object or a three-element array, and the exact error
 * text when reading fails.
 */
#include "config/setup_config.hpp"

#include <gmock/gmock.h>

namespace quorvel::config {
namespace {

using nlohmann::json;

TEST(SetupConfig, Forms) {
  auto full = SetupConfig::from_value(
      json{{"db_path", "/tmp/q.db"}, {"helius_rpc_url", "https://rpc.example"}, {"private_key", nullptr}});
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->db_path, "/tmp/q.db");
  EXPECT_EQ(full->helius_rpc_url, "https://rpc.example");
  // An explicit null and a missing key both leave an optional field empty; db_path allows neither.
  EXPECT_FALSE(full->private_key);

  auto path_only = SetupConfig::from_value(json{{"db_path", "x"}});
  ASSERT_TRUE(path_only.ok());
  EXPECT_FALSE(path_only->helius_rpc_url);
  EXPECT_FALSE(path_only->private_key);

  // In the array form position decides the field: the key comes second and the RPC URL third.
  auto array = SetupConfig::from_value(json::array({"x", "key", nullptr}));
  ASSERT_TRUE(array.ok()) << array.error();
  EXPECT_EQ(array->private_key, "key");
  EXPECT_FALSE(array->helius_rpc_url);

  struct Case {
    json input;
    const char* error;
  };
  // The array form has no optional tail. Two elements are refused even though the missing third
  // could have been null, and a fourth is refused as well.
  const Case cases[] = {
      {json::object(), "missing field `db_path`"},
      {json{{"db_path", nullptr}}, "invalid type: null, expected a string"},
      {json{{"db_path", "x"}, {"private_key", 5}}, "invalid type: integer `5`, expected a string"},
      {json::array({"x", nullptr}), "invalid length 2, expected struct SetupConfig with 3 elements"},
      {json::array({"x", nullptr, nullptr, nullptr}), "invalid length 4, expected fewer elements in array"},
      {json("x"), "invalid type: string \"x\", expected struct SetupConfig"},
  };
  for (const auto& c : cases) {
    auto r = SetupConfig::from_value(c.input);
    // A case that unexpectedly succeeds yields "ok", which then shows up as a mismatch with the
    // expected error.
    EXPECT_EQ(r.ok() ? "ok" : r.error(), c.error) << c.input.dump();
  }
}

}  // namespace
}  // namespace quorvel::config
