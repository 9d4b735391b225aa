// Our Base58, Base64 and Ed25519 against bs58, Node's Buffer and tweetnacl,
// implementations no one here wrote, run by Node over the same inputs.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "solana/base58.hpp"
#include "solana/base64.hpp"
#include "solana/hex.hpp"
#include "solana/keypair.hpp"
#include "support/node_script.hpp"

namespace quorvel::solana {
namespace {

using test::from_hex;
using test::to_hex;

// A small deterministic generator, so both sides see the same inputs on
// every machine.
class Lcg {
 public:
  std::uint32_t below(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

  Bytes bytes(std::size_t count) {
    Bytes out(count);
    for (auto& b : out) b = static_cast<std::uint8_t>(below(256));
    return out;
  }

 private:
  std::uint64_t state_ = 7;
};

// 0 to 100 bytes, a third of them starting with zero bytes.
std::vector<Bytes> random_byte_strings(Lcg& rng) {
  std::vector<Bytes> out;
  for (int i = 0; i < 300; ++i) {
    Bytes b = rng.bytes(rng.below(101));
    if (i % 3 == 0) {
      const std::size_t zeros = std::min<std::size_t>(b.size(), rng.below(6));
      std::fill_n(b.begin(), zeros, 0);
    }
    out.push_back(std::move(b));
  }
  return out;
}

// Texts over the alphabet with, now and then, a character that is not in it.
std::vector<std::string> random_texts(Lcg& rng) {
  const std::string foreign = "0OIl +/=\n";
  std::vector<std::string> out;
  for (int i = 0; i < 200; ++i) {
    std::string text;
    const std::size_t length = rng.below(60);
    for (std::size_t j = 0; j < length; ++j) text.push_back(kBase58Alphabet[rng.below(58)]);
    if (i % 4 == 0 && !text.empty()) text[rng.below(static_cast<std::uint32_t>(text.size()))] = foreign[rng.below(9)];
    out.push_back(text);
  }
  return out;
}

struct SigningInput {
  Bytes seed;
  Bytes message;
};

class CrossCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Lcg rng;
    byte_strings_ = random_byte_strings(rng);
    texts_ = random_texts(rng);
    for (int i = 0; i < 40; ++i) signing_.push_back({rng.bytes(kSeedBytes), rng.bytes(rng.below(300))});

    nlohmann::json input{{"base58_encode", nlohmann::json::array()},
                         {"base58_decode", texts_},
                         {"base64_encode", nlohmann::json::array()},
                         {"ed25519", nlohmann::json::array()}};
    for (const Bytes& b : byte_strings_) {
      input["base58_encode"].push_back(to_hex(b));
      input["base64_encode"].push_back(to_hex(b));
    }
    for (const SigningInput& s : signing_) {
      input["ed25519"].push_back({{"seed", to_hex(s.seed)}, {"message", to_hex(s.message)}});
    }
    const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
    const char* data_dir = std::getenv("QUORVEL_DATA_DIR");
    if (tests == nullptr || data_dir == nullptr) {
      theirs_ = runtime::Result<nlohmann::json>::failure("QUORVEL_TEST_SOURCE_DIR and QUORVEL_DATA_DIR must be set");
      return;
    }
    theirs_ = support::run_node_script(std::filesystem::path(tests) / "solana" / "crosscheck" / "crosscheck.js",
                                       {"bs58", "tweetnacl"}, input, data_dir);
  }

  void SetUp() override { ASSERT_TRUE(theirs_.ok()) << theirs_.error(); }

  static const nlohmann::json& theirs(const char* key) { return (*theirs_)[key]; }

  static inline std::vector<Bytes> byte_strings_;
  static inline std::vector<std::string> texts_;
  static inline std::vector<SigningInput> signing_;
  static inline runtime::Result<nlohmann::json> theirs_ = runtime::Result<nlohmann::json>::failure("not run");
};

TEST_F(CrossCheck, Base58EncodesAndDecodesAsBs58) {
  for (std::size_t i = 0; i < byte_strings_.size(); ++i) {
    const std::string expected = theirs("base58_encode")[i].get<std::string>();
    EXPECT_EQ(base58_encode(byte_strings_[i]), expected) << to_hex(byte_strings_[i]);
    runtime::Result<Bytes> back = base58_decode(expected);
    ASSERT_TRUE(back.ok()) << expected << ": " << back.error();
    EXPECT_EQ(*back, byte_strings_[i]) << expected;
  }
}

TEST_F(CrossCheck, Base58RefusesWhatBs58Refuses) {
  for (std::size_t i = 0; i < texts_.size(); ++i) {
    const nlohmann::json& expected = theirs("base58_decode")[i];
    runtime::Result<Bytes> ours = base58_decode(texts_[i]);
    if (expected.is_null()) {
      EXPECT_FALSE(ours.ok()) << texts_[i];
    } else {
      ASSERT_TRUE(ours.ok()) << texts_[i] << ": " << ours.error();
      EXPECT_EQ(to_hex(*ours), expected.get<std::string>()) << texts_[i];
    }
  }
}

TEST_F(CrossCheck, Base64EncodesAsNodeAndDecodesBack) {
  for (std::size_t i = 0; i < byte_strings_.size(); ++i) {
    const std::string expected = theirs("base64_encode")[i].get<std::string>();
    EXPECT_EQ(base64_encode(byte_strings_[i]), expected);
    runtime::Result<Bytes> back = base64_decode(expected);
    ASSERT_TRUE(back.ok()) << expected << ": " << back.error();
    EXPECT_EQ(*back, byte_strings_[i]) << expected;
  }
}

TEST_F(CrossCheck, Ed25519KeysAndSignaturesEqualTweetnacls) {
  for (std::size_t i = 0; i < signing_.size(); ++i) {
    const nlohmann::json& expected = theirs("ed25519")[i];
    const Keypair pair = Keypair::from_seed(std::span<const std::uint8_t, kSeedBytes>(signing_[i].seed.data(), kSeedBytes));
    EXPECT_EQ(to_hex(pair.public_key()), expected["public_key"].get<std::string>());
    const Signature signature = pair.sign(signing_[i].message);
    EXPECT_EQ(to_hex(signature), expected["signature"].get<std::string>());
    EXPECT_TRUE(verify_signature(pair.public_key(), signing_[i].message, signature));
  }
}

}  // namespace
}  // namespace quorvel::solana
