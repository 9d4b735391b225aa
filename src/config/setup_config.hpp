#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::config {

// The first-run setup wizard's answer. It is only ever read.
struct SetupConfig {
  std::string db_path;
  std::optional<std::string> private_key;  // plain-text key; wiped when the record goes
  std::optional<std::string> helius_rpc_url;

  SetupConfig() = default;
  SetupConfig(const SetupConfig&) = default;
  SetupConfig& operator=(const SetupConfig&) = default;
  ~SetupConfig();

  static runtime::Result<SetupConfig> from_value(const nlohmann::json& value);
};

runtime::Status read_json(utils::json::Reader& r, SetupConfig& out);

}  // namespace quorvel::config
