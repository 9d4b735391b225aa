#pragma once

#include <string>

#include "net/http_message.hpp"
#include "runtime/result.hpp"

namespace quorvel::stream::metadata {

// The whole body as UTF-8 text, decoded by the charset that Content-Type
// names (UTF-8 when it names none or one we do not know; malformed bytes
// become U+FFFD), or the reason the body did not arrive whole.
runtime::Result<std::string> body_text(const net::HttpResponse& response);

}  // namespace quorvel::stream::metadata
