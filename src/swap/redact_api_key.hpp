#pragma once

#include <string>
#include <string_view>

namespace quorvel::swap {

// `url` safe to log: scheme, host and port kept; a path other than "/" shown
// as "/<REDACTED>" (providers put keys there too); a query shown as
// "?api-key=<REDACTED>" when it holds "api-key=", else "?<REDACTED>"; user
// info and fragment dropped. "<invalid URL>" when it does not parse.
std::string redact_api_key(std::string_view url);

}  // namespace quorvel::swap
