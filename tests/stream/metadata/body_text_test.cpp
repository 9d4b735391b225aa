/*
 * Checks how the bytes of an HTTP body become UTF-8 text, guided by the charset in Content-Type,
 * and that a body which did not arrive whole gives an error.
 */
#include "stream/metadata/body_text.hpp"

#include <gmock/gmock.h>

namespace quorvel::stream::metadata {
namespace {

// An empty content_type leaves the header out altogether, which is how the table covers an answer
// without one.
net::HttpResponse answer(std::string body, std::string content_type) {
  net::HttpResponse r;
  r.status = 200;
  if (!content_type.empty()) r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

struct BodyCase {
  std::string body;
  std::string content_type;
  std::string text;
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.content_type); }

class BodyTextTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyTextTest, DecodesByTheNamedCharset) {
  auto text = body_text(answer(GetParam().body, GetParam().content_type));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(text.value(), GetParam().text);
}

// Byte E9 is "é" in Latin-1 but malformed when alone in UTF-8, so without a charset it becomes EF
// BF BD, the replacement character U+FFFD. A leading byte order mark is dropped, and an unknown
// charset is no error.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyTextTest,
    ::testing::Values(BodyCase{R"({"name":"Café"})", "application/json", R"({"name":"Café"})"},
                      BodyCase{"{\"name\":\"Caf\xe9\"}", "application/json; charset=ISO-8859-1", R"({"name":"Café"})"},
                      BodyCase{"{\"name\":\"Caf\xe9\"}", "text/plain; charset=\"latin1\"", R"({"name":"Café"})"},
                      BodyCase{"{\"name\":\"Caf\xe9\"}", "", "{\"name\":\"Caf\xef\xbf\xbd\"}"},
                      BodyCase{"\xef\xbb\xbf{}", "application/json; charset=utf-8", "{}"},
                      BodyCase{"{}", "application/json; charset=no-such-set", "{}"}));

// The status is 200 and part of the body is there, yet body_error decides and its text is passed
// on unchanged.
TEST(BodyText, IncompleteBodyGivesTheReason) {
  net::HttpResponse r = answer("{\"na", "application/json");
  r.body_error = "Operation timed out";
  auto text = body_text(r);
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error(), "Operation timed out");
}

}  // namespace
}  // namespace quorvel::stream::metadata
