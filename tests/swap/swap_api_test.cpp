/*
 * Checks which base addresses the Jupiter clients use and which strings pass as account addresses.
 * A missing or blank setting gives way to the default. The fixture saves both settings before a
 * test and restores them afterwards, because the store outlives the test that wrote to it.
 */
#include "swap/swap_api.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/env_store.hpp"
#include "swap/jupiter/jupiter_client.hpp"
#include "swap/jupiter_ultra/ultra_client.hpp"

namespace quorvel::swap {
namespace {

// Sets the two base settings for one test and puts back what was there.
class SwapApiSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::string_view name : {config::kSwapV1UrlSetting, config::kUltraUrlSetting}) {
      saved_.emplace_back(name, config::EnvStore::get(name));
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ASSERT_TRUE(config::EnvStore::set(name, *value).ok());
      } else {
        // A setting that was absent is removed again, because writing an empty text would leave it
        // present.
        config::EnvStore::remove(name);
      }
    }
  }

  std::vector<std::pair<std::string_view, std::optional<std::string>>> saved_;
};

TEST_F(SwapApiSettings, BasesComeFromTheSettingsElseTheDocumentedOnes) {
  config::EnvStore::remove(config::kSwapV1UrlSetting);
  ASSERT_TRUE(config::EnvStore::set(config::kUltraUrlSetting, "  ").ok());
  EXPECT_EQ(swap_v1_base_url(), "https://api.jup.ag/swap/v1");
  EXPECT_EQ(ultra_base_url(), "https://api.jup.ag/ultra/v1");

  // Surrounding blanks and the final slash are dropped, and the client's quote and swap bases both
  // come from this one setting.
  ASSERT_TRUE(config::EnvStore::set(config::kSwapV1UrlSetting, " http://127.0.0.1:9/swap/v1/ ").ok());
  ASSERT_TRUE(config::EnvStore::set(config::kUltraUrlSetting, "http://127.0.0.1:9/ultra/v1").ok());
  EXPECT_EQ(jupiter::JupiterClient().quote_base_url(), "http://127.0.0.1:9/swap/v1");
  EXPECT_EQ(jupiter::JupiterClient().swap_base_url(), "http://127.0.0.1:9/swap/v1");
  EXPECT_EQ(jupiter_ultra::create_ultra_http_client().base_url, "http://127.0.0.1:9/ultra/v1");
}

TEST(SwapApi, AccountAddressesAreBase58OfThirtyTwoBytes) {
  EXPECT_TRUE(is_account_address(kWrappedSolMint));
  // Each leading 1 in Base58 stands for a zero byte, so thirty-two of them make exactly the
  // required length.
  EXPECT_TRUE(is_account_address("11111111111111111111111111111111"));
  for (const char* text : {"", "So1111", "So11111111111111111111111111111111111111112&x=1", "0OIl",
                           "So11111111111111111111111111111111111111112 "}) {
    EXPECT_FALSE(is_account_address(text)) << text;
  }
}

}  // namespace
}  // namespace quorvel::swap
