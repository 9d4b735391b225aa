/*
 * Finds a header field by scanning the list from the front, so the first of several fields with
 * one name wins.
 */
#include "net/http_headers.hpp"

#include <algorithm>
#include <cctype>

namespace quorvel::net {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [field, value] : headers) {
    // The view points into `headers` and is valid only while that list is unchanged.
    if (same_name(field, name)) return value;
  }
  return std::nullopt;
}

}  // namespace quorvel::net
