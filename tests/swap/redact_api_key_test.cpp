#include "swap/redact_api_key.hpp"

#include <gmock/gmock.h>

namespace quorvel::swap {
namespace {

TEST(RedactApiKey, KeepsOnlyWhereTheUrlPoints) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://mainnet.helius-rpc.com/?api-key=abc123", "https://mainnet.helius-rpc.com/?api-key=<REDACTED>"},
      {"https://mainnet.helius-rpc.com/?api-key=abc&x=1", "https://mainnet.helius-rpc.com/?api-key=<REDACTED>"},
      {"https://api.mainnet-beta.solana.com", "https://api.mainnet-beta.solana.com"},
      {"https://api.mainnet-beta.solana.com/", "https://api.mainnet-beta.solana.com/"},
      // Keys in the path or elsewhere in the query.
      {"https://x.example-rpc.pro/TOKEN/", "https://x.example-rpc.pro/<REDACTED>"},
      {"http://127.0.0.1:8899/v1/KEY?foo=bar", "http://127.0.0.1:8899/<REDACTED>?<REDACTED>"},
      {"https://rpc.example/?x=1&api-key=abc", "https://rpc.example/?api-key=<REDACTED>"},
      {"https://rpc.example?api-key=abc", "https://rpc.example/?api-key=<REDACTED>"},
      {"https://user:secret@rpc.example/", "https://rpc.example/"},
      {"https://rpc.example/#secret", "https://rpc.example"},
      {"", "<invalid URL>"},
      {"api-key=abc", "<invalid URL>"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(redact_api_key(url), shown) << url;
}

}  // namespace
}  // namespace quorvel::swap
