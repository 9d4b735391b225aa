/*
 * Turns a kind of rug pull into its fixed text, a string literal that callers need not free.
 */
#include "upkeep/rug_pull_detection.hpp"

namespace quorvel::upkeep {

const char* rug_pull_type_text(RugPullType type) {
  switch (type) {
    case RugPullType::ViolentCrash:
      return "ViolentCrash";
    case RugPullType::TotalCollapse:
      return "TotalCollapse";
    case RugPullType::DevDump:
      return "DevDump";
  }
  // Reached only by a value outside the enumerators, as each of those returns in the switch.
  return "TotalCollapse";
}

}  // namespace quorvel::upkeep
