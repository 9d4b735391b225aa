#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/http_client.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/metadata/token_metadata_response.hpp"

namespace quorvel::stream::metadata {

inline constexpr std::string_view kMetadataUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Metadata documents are small; whoever launches a token chooses where they come from.
inline constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;
inline constexpr int kMaxDocumentRedirects = 3;

// The client of every metadata document request: the browser User-Agent, a
// total time-out per request, the document size cap and few redirects.
net::HttpClientOptions document_client_options(std::chrono::milliseconds timeout);

// Fetches and reads the document at an address the token's creator chose.
// Only public addresses are connected to (checked after name resolution and
// on every redirect), loopback too when `allow_loopback` is set, which only
// tests do. Two attempts; a 429 waits 5 s after the first and 10 s after the
// second. Fails with "Failed to fetch metadata: ...", "HTTP error: 404 Not
// Found", "Failed to parse metadata JSON", "Failed to fetch metadata after
// retries" or, when a successful answer's body cannot be read, the HTTP
// client's text (no second attempt then).
runtime::Task<runtime::Result<TokenMetadataResponse>> fetch_metadata_with_retry(std::string url, std::uint64_t timeout_secs,
                                                                       bool allow_loopback = false);

}  // namespace quorvel::stream::metadata
