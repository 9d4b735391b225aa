// A fetched metadata document: the first line is the answer's Content-Type,
// the rest its body, read as the fetch reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "net/http_message.hpp"
#include "stream/metadata/body_text.hpp"
#include "stream/metadata/document_paths.hpp"
#include "stream/metadata/json_paths.hpp"
#include "stream/metadata/metadata_uri.hpp"
#include "stream/metadata/token_metadata_response.hpp"
#include "utils/text.hpp"

using namespace quorvel;
using quorvel::runtime::Result;

namespace {

// Each field may be absent, so it is tested before it is read: `*field` asks whether there is a
// text, `**field` is the text itself. An absent field passes.
void check_texts_are_utf8(const stream::metadata::TokenMetadataResponse& document) {
  for (const auto* field : {&document.name, &document.symbol, &document.description, &document.image,
                            &document.createdOn, &document.twitter, &document.telegram, &document.website}) {
    if (*field) fuzz::check(utils::is_valid_utf8(**field), "a document's texts are UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto line_end = input.find('\n');
  net::HttpResponse response;
  response.status = 200;
  // The input "text/html\nabc" gives the header "text/html" and the body "abc". Without a newline
  // the whole input is the body and the response carries no Content-Type at all, so that case is
  // exercised too. A newline in first place gives a header with an empty value.
  if (line_end != std::string_view::npos) {
    response.headers.emplace_back("Content-Type", std::string(input.substr(0, line_end)));
    response.body = std::string(input.substr(line_end + 1));
  } else {
    response.body = std::string(input);
  }
  const Result<std::string> text = stream::metadata::body_text(response);
  // A refused body is a valid outcome; the checks below apply only to text that was decoded.
  if (!text.ok()) return 0;
  fuzz::check(utils::is_valid_utf8(*text), "a decoded body is UTF-8");

  // The check runs one way: what this reader accepts must be JSON, but it may refuse JSON that is
  // no metadata document.
  if (auto exact = stream::metadata::read_token_metadata_response(*text); exact.ok()) {
    fuzz::check(nlohmann::json::accept(*text), "the document reader takes nothing but one JSON value");
    check_texts_are_utf8(*exact);
  }
  // Runs whether or not the exact reader accepted the text, and its result is held to UTF-8 alone,
  // not to being JSON.
  if (auto document = stream::metadata::read_metadata_document(*text)) check_texts_are_utf8(*document);

  // The same text as a creation message's address fields.
  if (std::optional<nlohmann::json> value = stream::metadata::parse_json_value(*text)) {
    if (auto uri = stream::metadata::extract_metadata_uri(*value)) {
      const std::string url = stream::metadata::ipfs_gateway_url(*uri, "https://gateway.invalid/ipfs/");
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // Other addresses still pass through `ipfs_gateway_url`, but nothing is asserted about the
      // result.
      if (stream::metadata::is_ipfs_uri(*uri)) fuzz::check(url.rfind("https://gateway.invalid/ipfs/", 0) == 0, "an IPFS address goes through the gateway");
    }
  }
  return 0;
}
