/*
 * Checks how the text of a metadata document becomes a TokenMetadataResponse. Each case pairs a
 * text with the expected value, or with none when the reading must fail. A document may be an
 * object with named fields or an array of exactly nine values in field order.
 */
#include "stream/metadata/token_metadata_response.hpp"

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

TokenMetadataResponse named(std::string name) {
  TokenMetadataResponse r;
  r.name = std::move(name);
  return r;
}

// With nullopt this equals an empty response: the reading succeeds but leaves the flag unset.
TokenMetadataResponse showing(std::optional<bool> flag) {
  TokenMetadataResponse r;
  r.showName = flag;
  return r;
}

struct ReadCase {
  std::string text;
  std::optional<TokenMetadataResponse> expected;  // none: the reading fails
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class ReadResponseTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadResponseTest, ReadsObjectsAndNineElementArrays) {
  auto result = read_token_metadata_response(GetParam().text);
  if (!GetParam().expected) {
    EXPECT_FALSE(result.ok()) << GetParam().text;
    return;
  }
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result.value(), *GetParam().expected);
}

// Written in field order, which is also the order of the nine-element array, so the object and
// array rows can share it.
const TokenMetadataResponse kFull{"Pepe", "PEPE", "frog", "ipfs://img", true, "https://pump.fun", "@pepe", "t.me/pepe",
                                  "pepe.io"};

// Absent and null fields stay unset and unknown keys are skipped, so a name nested under "result"
// is not found. A repeated key, a number where text belongs, eight or ten array elements and text
// after the closing brace each fail the whole reading. showName also takes words: "1", "yes" and
// "true" mean true, "0" and "no" mean false, and other text such as "TRUE" leaves it unset,
// whereas the number 1 is an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadResponseTest,
    ::testing::Values(
        ReadCase{"{}", TokenMetadataResponse{}},
        ReadCase{R"({"name":"Pepe","symbol":"PEPE","description":"frog","image":"ipfs://img","showName":true,
                     "createdOn":"https://pump.fun","twitter":"@pepe","telegram":"t.me/pepe","website":"pepe.io"})",
                 kFull},
        ReadCase{R"(["Pepe","PEPE","frog","ipfs://img",true,"https://pump.fun","@pepe","t.me/pepe","pepe.io"])", kFull},
        ReadCase{R"(["Pepe","PEPE","frog","ipfs://img",true,"https://pump.fun","@pepe","t.me/pepe"])", std::nullopt},
        ReadCase{R"(["Pepe","PEPE","frog","ipfs://img",true,"https://pump.fun","@pepe","t.me/pepe","pepe.io",1])",
                 std::nullopt},
        ReadCase{R"({"name":"Pepe","extra":{"deep":[1,2]},"symbol":null})", named("Pepe")},
        ReadCase{R"({"result":{"content":{"metadata":{"name":"Deep"}}}})", TokenMetadataResponse{}},
        ReadCase{R"({"name":"Pepe","name":"Again"})", std::nullopt},
        ReadCase{R"({"createdOn":1700000000})", std::nullopt},
        ReadCase{R"({"name":5})", std::nullopt},
        ReadCase{R"({"showName":"1"})", showing(true)}, ReadCase{R"({"showName":"yes"})", showing(true)},
        ReadCase{R"({"showName":"true"})", showing(true)}, ReadCase{R"({"showName":"0"})", showing(false)},
        ReadCase{R"({"showName":"no"})", showing(false)}, ReadCase{R"({"showName":false})", showing(false)},
        ReadCase{R"({"showName":"TRUE"})", showing(std::nullopt)},
        ReadCase{R"({"showName":"maybe"})", showing(std::nullopt)},
        ReadCase{R"({"showName":null})", showing(std::nullopt)}, ReadCase{R"({"showName":1})", std::nullopt},
        ReadCase{R"({"showName":[]})", std::nullopt}, ReadCase{R"("Pepe")", std::nullopt},
        ReadCase{"[]", std::nullopt}, ReadCase{"not json", std::nullopt}, ReadCase{R"({"name":"Pepe"} x)", std::nullopt}));

}  // namespace
}  // namespace quorvel::stream::metadata
