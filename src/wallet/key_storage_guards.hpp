#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "runtime/result.hpp"

// The checks that keep a move of the stored wallet key from writing over a
// key saved meanwhile. The "still" forms run on the settings inside the
// update that writes them.
namespace quorvel::wallet {

// Refused without a legacy plain key, or with an encrypted key stored.
runtime::Status migration_needed(const config::ConfigMap& settings);

// migration_needed, and the legacy key is still `plain_key`.
runtime::Status migration_still_needed(const config::ConfigMap& settings, std::string_view plain_key);

// The stored record `old_text` becomes `new_text`; refused, with nothing
// changed, when the record stored is no longer `old_text`.
runtime::Status replace_sealed_record(config::ConfigMap& settings, const std::string& old_text, const std::string& new_text);

}  // namespace quorvel::wallet
