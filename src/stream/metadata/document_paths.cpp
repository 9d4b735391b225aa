/*
 * Reads token metadata out of a JSON document whose layout is not known beforehand. The standard
 * layout is tried first; when that reader fails, the text is parsed as plain JSON and searched
 * along fixed lists of key paths. Those lists combine shared prefixes with each field's key, are
 * built on first use and stay unchanged afterwards.
 */
#include "stream/metadata/document_paths.hpp"

#include <nlohmann/json.hpp>

#include "stream/metadata/json_paths.hpp"

namespace quorvel::stream::metadata {
namespace {

// The empty prefix stands for the top level of the document and comes first; the order here
// carries over into each list built from it.
const std::vector<KeyPath>& field_prefixes() {
  static const std::vector<KeyPath> p{
      {}, {"metadata"}, {"content", "metadata"}, {"result", "content", "metadata"}, {"asset", "content", "metadata"}};
  return p;
}

const std::vector<KeyPath>& link_prefixes() {
  static const std::vector<KeyPath> p = [] {
    // Starts from a copy of the field prefixes, so a prefix added there is searched for links too;
    // the link-only places follow after them.
    std::vector<KeyPath> all = field_prefixes();
    for (KeyPath more : std::vector<KeyPath>{{"links"},
                                             {"content", "links"},
                                             {"result", "content", "links"},
                                             {"asset", "content", "links"},
                                             {"social"},
                                             {"socials"},
                                             {"extensions"},
                                             {"attributes"}}) {
      all.push_back(std::move(more));
    }
    return all;
  }();
  return p;
}

struct DocumentPaths {
  std::vector<KeyPath> name, symbol, description, image, twitter, telegram, website;
};

const DocumentPaths& document_paths() {
  static const DocumentPaths d = [] {
    DocumentPaths p;
    p.name = ending_in(field_prefixes(), "name");
    p.symbol = ending_in(field_prefixes(), "symbol");
    p.description = ending_in(field_prefixes(), "description");
    p.image = ending_in(field_prefixes(), "image");
    // Joins the five prefixed paths as the sixth and last.
    p.image.push_back({"content", "links", "image"});
    p.twitter = ending_in(link_prefixes(), "twitter");
    p.telegram = ending_in(link_prefixes(), "telegram");
    p.website = ending_in(link_prefixes(), "website");
    // "external_url" comes after the "website" paths: 13 link prefixes and then 5 field prefixes
    // make 18 paths.
    for (auto& path : ending_in(field_prefixes(), "external_url")) p.website.push_back(std::move(path));
    return p;
  }();
  return d;
}

}  // namespace

std::optional<TokenMetadataResponse> extract_metadata_by_paths(const nlohmann::json& document) {
  const DocumentPaths& p = document_paths();
  TokenMetadataResponse out;
  out.name = first_text(document, p.name);
  out.symbol = first_text(document, p.symbol);
  out.image = first_text(document, p.image);
  // A document with only a description or links counts as no metadata, and the remaining searches
  // are skipped.
  if (!out.name && !out.symbol && !out.image) return std::nullopt;
  out.description = first_text(document, p.description);
  out.twitter = first_text(document, p.twitter);
  out.telegram = first_text(document, p.telegram);
  out.website = first_text(document, p.website);
  return out;
}

// The text may be parsed twice, once by each reader. Empty means either that it is no JSON or that
// it holds no name, symbol or image; fetch_metadata_with_retry treats both alike.
std::optional<TokenMetadataResponse> read_metadata_document(std::string_view text) {
  auto standard = read_token_metadata_response(text);
  if (standard.ok()) return std::move(standard).value();
  auto value = parse_json_value(text);
  if (!value) return std::nullopt;
  return extract_metadata_by_paths(*value);
}

}  // namespace quorvel::stream::metadata
