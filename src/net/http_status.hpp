#pragma once

#include <string>
#include <string_view>

namespace quorvel::net {

// The standard reason phrase of a status code ("Not Found"), empty for a code
// that has none.
std::string_view reason_phrase(int status);

// The code, one blank and its reason phrase ("404 Not Found"); a code without
// a phrase is followed by "<unknown status code>".
std::string status_text(int status);

}  // namespace quorvel::net
