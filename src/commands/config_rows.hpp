#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "runtime/task.hpp"

// Rows of the database's key-value config table that the settings view
// writes. Each fails with "App not initialized" without a database pool.
namespace quorvel::commands {

// Writes `value` under `key`, whatever the key ("Failed to update config: ").
runtime::Task<runtime::Status> store_config_value(std::string key, std::string value);

// The Helius URL, unchecked, under HELIUS_RPC_URL ("Failed to save Helius RPC
// URL: "). Only this row changes: the RPC calls take their endpoints from
// settings.conf.
runtime::Task<runtime::Status> save_helius_rpc_url(std::string rpc_url);

// The text members `gemini`, `openai`, `anthropic` of an object, in that
// order, under ai_api_key_<name>; members of another kind, and `keys` that
// are no object, are skipped. The first failed write ends it ("Failed to
// save Gemini API key: " and so on); earlier writes stay.
runtime::Task<runtime::Status> save_ai_api_keys(nlohmann::json keys);

}  // namespace quorvel::commands
