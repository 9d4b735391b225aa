/*
 * Reads the setup wizard's answer from JSON through one record form, in which only db_path is
 * required, and wipes the private key on destruction.
 */
#include "config/setup_config.hpp"

#include <sodium.h>

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::config {

namespace json = utils::json;

namespace {

const auto& setup_form() {
  static const auto form = json::record<SetupConfig>(
      "SetupConfig",
      json::required("db_path", &SetupConfig::db_path),
      json::optional("private_key", &SetupConfig::private_key),
      json::optional("helius_rpc_url", &SetupConfig::helius_rpc_url));
  return form;
}

}  // namespace

// Each copy wipes its own key. sodium_memzero is used because a plain memset before destruction
// may be optimised away. Declaring this destructor also means that moving a record copies it.
SetupConfig::~SetupConfig() {
  if (private_key) sodium_memzero(private_key->data(), private_key->size());
}

runtime::Status read_json(json::Reader& r, SetupConfig& out) { return setup_form().read(r, out); }

runtime::Result<SetupConfig> SetupConfig::from_value(const nlohmann::json& value) { return json::from_value<SetupConfig>(value); }

}  // namespace quorvel::config
