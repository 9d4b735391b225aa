#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::stream::metadata {

// A token's metadata document. Every field may be absent.
struct TokenMetadataResponse {
  std::optional<std::string> name;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> image;
  std::optional<bool> showName;
  std::optional<std::string> createdOn;
  std::optional<std::string> twitter;
  std::optional<std::string> telegram;
  std::optional<std::string> website;

  bool operator==(const TokenMetadataResponse&) const = default;
};

// Reads one document from JSON text: an object by member name (unknown members
// ignored, null as absent, a member given twice refused) or an array of
// exactly nine elements in field order. Texts must be JSON strings; showName
// takes true/false or "1"/"true"/"yes" and "0"/"false"/"no" (other texts:
// absent).
runtime::Result<TokenMetadataResponse> read_token_metadata_response(std::string_view text);

}  // namespace quorvel::stream::metadata
