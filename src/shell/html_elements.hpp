#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

// The text of every script element of an HTML page, in document order
// (empty for a script that loads its code by reference). Comments are skipped.
std::vector<std::string_view> script_texts(std::string_view html);

// The page with `nonce="<placeholder>"` added to every style element that has
// no nonce attribute yet.
std::string mark_style_elements(std::string_view html, std::string_view placeholder);

}  // namespace quorvel::shell
