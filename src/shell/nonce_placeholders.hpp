#pragma once

#include <string_view>

namespace quorvel::shell {

// Marks in an embedded HTML page that each answer replaces with a fresh nonce.
// The asset generator writes the style mark into every style element.
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUORVEL_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__QUORVEL_SCRIPT_NONCE__";

}  // namespace quorvel::shell
