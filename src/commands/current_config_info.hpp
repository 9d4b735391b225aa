#pragma once

#include <string>

#include "config/config.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::commands {

// What the settings file holds, as the settings view shows it.
struct CurrentConfigInfo {
  std::string db_path;
  bool has_encrypted_key = false;
  bool has_legacy_key = false;
  std::string helius_rpc;
  std::string quicknode_rpc;

  // A key counts as held when its value is not blank; an absent RPC URL is "".
  static CurrentConfigInfo from_settings(const config::ConfigMap& settings);
  std::string to_json() const;
};

void write_json(utils::json::Writer& w, const CurrentConfigInfo& info);

}  // namespace quorvel::commands
