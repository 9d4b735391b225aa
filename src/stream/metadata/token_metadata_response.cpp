/*
 * Turns JSON text into a token metadata document in two steps: the text is read into a private
 * Wire record, whose fields are then moved into the public struct. The detour exists for showName,
 * which needs a more lenient reader than the other fields. A read error is handed back with its
 * text unchanged.
 */
#include "stream/metadata/token_metadata_response.hpp"

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::stream::metadata {
namespace {

namespace json = utils::json;

// A type of its own, so that overload resolution picks the lenient read_json below for this one
// field.
struct ShowNameFlag {
  std::optional<bool> value;
};

runtime::Status read_json(json::Reader& r, ShowNameFlag& out) {
  const json::Token& t = r.peek();
  switch (t.kind) {
    case json::Token::Kind::Null:
      out.value.reset();
      break;
    case json::Token::Kind::Bool:
      out.value = t.boolean;
      break;
    case json::Token::Kind::String:
      // The comparison is exact: "yes" gives true, while "Yes" matches neither list and leaves the
      // flag empty without an error.
      if (t.text == "1" || t.text == "true" || t.text == "yes") {
        out.value = true;
      } else if (t.text == "0" || t.text == "false" || t.text == "no") {
        out.value = false;
      } else {
        out.value.reset();
      }
      break;
    default:
      // Numbers, arrays and objects fail the read, and the token is left unconsumed.
      return r.unexpected("a boolean or a string");
  }
  // Moves past the token only after its value has been taken, since t refers to what the reader is
  // currently looking at.
  r.next();
  return {};
}

// The document as read, before showName becomes a plain optional flag.
struct Wire {
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> image;
  ShowNameFlag showName;
  std::optional<std::string> createdOn;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;
  std::optional<std::string> website;
};

const auto& form() {
  // Built once, on first use, and shared by later reads. The order of the fields matters for
  // documents sent as an array, where position alone tells them apart.
  static const auto f = json::record<Wire>(
      "TokenMetadataResponse", json::optional("name", &Wire::name), json::optional("symbol", &Wire::symbol),
      json::optional("description", &Wire::description), json::optional("image", &Wire::image),
      json::Field<Wire, ShowNameFlag>{"showName", &Wire::showName, json::Absent::None, {}},
      json::optional("createdOn", &Wire::createdOn), json::optional("twitter", &Wire::twitter),
      json::optional("telegram", &Wire::telegram), json::optional("website", &Wire::website));
  return f;
}

runtime::Status read_json(json::Reader& r, Wire& w) { return form().read(r, w); }

}  // namespace

runtime::Result<TokenMetadataResponse> read_token_metadata_response(std::string_view text) {
  auto wire = json::from_text<Wire>(text);
  if (!wire.ok()) return runtime::Error{wire.error()};
  Wire& w = wire.value();
  // Filled by position. Eight of the nine fields have the same type, so two swapped entries would
  // still compile; keep this order equal to that of TokenMetadataResponse.
  return TokenMetadataResponse{std::move(w.name),     std::move(w.symbol),    std::move(w.description),
                               std::move(w.image),    w.showName.value,       std::move(w.createdOn),
                               std::move(w.twitter),  std::move(w.telegram),  std::move(w.website)};
}

}  // namespace quorvel::stream::metadata
