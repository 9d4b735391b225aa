#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::net {

// Header fields in the order they were sent or received; a name may repeat.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The value of the first field named `name`, compared without regard to case.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name);

}  // namespace quorvel::net
