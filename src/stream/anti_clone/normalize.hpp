#pragma once

#include <string>
#include <string_view>

namespace quorvel::stream::anti_clone {

// The comparison form of a token name or symbol: trimmed, lower-cased by the
// Unicode default mapping, reduced to its letters and digits with all white
// space removed ("PEPE-COIN!" and "pepe.coin" give "pepecoin"). Text that holds
// something but no letter or digit gives "" and a Warn line.
std::string normalize_token_name(std::string_view name);

}  // namespace quorvel::stream::anti_clone
