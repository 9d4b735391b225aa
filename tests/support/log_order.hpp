#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::testing {

// Each part must appear in a later line than the part before it.
inline void expect_in_order(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const auto& part : parts) {
    while (at < lines.size() && lines[at].find(part) == std::string::npos) ++at;
    ASSERT_LT(at, lines.size()) << "missing or out of order: " << part;
    ++at;
  }
}

}  // namespace quorvel::testing
