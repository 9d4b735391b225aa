/*
 * Pins down two ways of reading a token metadata document. The first group feeds parsed JSON to
 * the path search and shows which of several nested places wins and when nothing usable is found.
 * The second hands raw text to the full reader, which tries the standard layout before the paths
 * and must also cope with text that is no JSON object. Both groups are tables of a document and
 * the record it should give, built with the small helpers below.
 */
#include "stream/metadata/document_paths.hpp"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

using nlohmann::json;

// An unset expected value means the search reports no record at all, which differs from a record
// with every field unset.
struct PathCase {
  std::string document;
  std::optional<TokenMetadataResponse> expected;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.document); }

class DocumentPathsTest : public ::testing::TestWithParam<PathCase> {};

// The document is repeated as the failure message, so a failing row can be told from its
// neighbours.
TEST_P(DocumentPathsTest, FirstMatchingPathWins) {
  EXPECT_EQ(extract_metadata_by_paths(json::parse(GetParam().document)), GetParam().expected) << GetParam().document;
}

TokenMetadataResponse record(std::optional<std::string> name, std::optional<std::string> symbol = std::nullopt,
                             std::optional<std::string> image = std::nullopt) {
  TokenMetadataResponse r;
  r.name = std::move(name);
  r.symbol = std::move(symbol);
  r.image = std::move(image);
  return r;
}

// Takes the record by value, so a call can wrap record() and add links to it in one expression.
TokenMetadataResponse with_links(TokenMetadataResponse r, std::optional<std::string> twitter,
                                 std::optional<std::string> telegram, std::optional<std::string> website) {
  r.twitter = std::move(twitter);
  r.telegram = std::move(telegram);
  r.website = std::move(website);
  return r;
}

// A value of the wrong type is passed over: name 5 gives way to metadata.name. An empty string
// does count, so "" beats "Later". With symbols under both content and asset.content, the former
// wins and gives "C". Links or a description alone make no record, but beside a name or symbol the
// links are filled in, from socials, extensions or a nested external_url. A twitter value inside
// the attributes list is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentPathsTest,
    ::testing::Values(
        PathCase{R"({"name":5,"metadata":{"name":"Second"}})", record("Second")},
        PathCase{R"({"name":"","metadata":{"name":"Later"}})", record("")},
        PathCase{R"({"result":{"content":{"metadata":{"name":"R","symbol":"S","image":"I"}}}})", record("R", "S", "I")},
        PathCase{R"({"asset":{"content":{"metadata":{"symbol":"A"}}},"content":{"metadata":{"symbol":"C"}}})",
                 record(std::nullopt, "C")},
        PathCase{R"({"content":{"links":{"image":"L"}}})", record(std::nullopt, std::nullopt, "L")},
        PathCase{R"({"content":{"metadata":{"image":"M"},"links":{"image":"L"}}})",
                 record(std::nullopt, std::nullopt, "M")},
        PathCase{R"({"metadata":[{"name":"InList"}]})", std::nullopt},
        PathCase{R"({"description":"only words"})", std::nullopt},
        PathCase{R"({"twitter":"@x","links":{"telegram":"t"},"website":"w"})", std::nullopt},
        PathCase{R"({"name":"N","attributes":[{"twitter":"@no"}],"socials":{"twitter":"@yes"}})",
                 with_links(record("N"), "@yes", std::nullopt, std::nullopt)},
        PathCase{R"({"symbol":"S","extensions":{"telegram":"t.me/s","website":"ext.io"},"external_url":"later"})",
                 with_links(record(std::nullopt, "S"), std::nullopt, "t.me/s", "ext.io")},
        PathCase{R"({"symbol":"S","asset":{"content":{"metadata":{"external_url":"deep.io"}}}})",
                 with_links(record(std::nullopt, "S"), std::nullopt, std::nullopt, "deep.io")},
        PathCase{"[]", std::nullopt}, PathCase{R"("text")", std::nullopt}));

TEST(DocumentPaths, CarriesDescriptionButNeverShowNameOrCreatedOn) {
  auto r = extract_metadata_by_paths(
      json::parse(R"({"metadata":{"name":"N","description":"D"},"showName":true,"createdOn":"x"})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->description, "D");
  EXPECT_FALSE(r->showName);
  EXPECT_FALSE(r->createdOn);
}

struct DocumentCase {
  std::string text;
  std::optional<TokenMetadataResponse> expected;
};

// Cuts the text at 60 characters, as one case holds 400 brackets.
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text.substr(0, 60)); }

class ReadDocumentTest : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(ReadDocumentTest, StandardReadingFirstThenPaths) {
  EXPECT_EQ(read_metadata_document(GetParam().text), GetParam().expected);
}

// An empty object is a valid, empty record here, while arrays and HTML give none. "Deep?" stays
// because the standard reading succeeds and the nested name is not consulted. A numeric createdOn
// does not cost the document its name. The last row nests 200 arrays and must end without a
// record.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadDocumentTest,
    ::testing::Values(DocumentCase{"{}", TokenMetadataResponse{}},
                      DocumentCase{R"({"name":"Deep?","result":{"content":{"metadata":{"name":"X"}}}})", record("Deep?")},
                      DocumentCase{R"({"name":"Pepe","createdOn":1700000000})", record("Pepe")},
                      DocumentCase{R"([{"name":"x"}])", std::nullopt}, DocumentCase{"[]", std::nullopt},
                      DocumentCase{"<html>gateway error</html>", std::nullopt},
                      DocumentCase{std::string(200, '[') + "\"ipfs://x\"" + std::string(200, ']'), std::nullopt}));

}  // namespace
}  // namespace quorvel::stream::metadata
