#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "stream/metadata/token_metadata_response.hpp"

namespace quorvel::stream::metadata {

// Reads name, symbol, description, image and the social links from the usual
// places of a document of any shape ("name", "metadata"/"name", the asset
// forms under "content", "result" and "asset", link lists, "external_url").
// None unless a name, a symbol or an image was found; showName and createdOn
// stay absent.
std::optional<TokenMetadataResponse> extract_metadata_by_paths(const nlohmann::json& document);

// A fetched document: read as a TokenMetadataResponse, else as any JSON value
// through extract_metadata_by_paths.
std::optional<TokenMetadataResponse> read_metadata_document(std::string_view text);

}  // namespace quorvel::stream::metadata
