#pragma once

#include <string>

#include "config/setup_config.hpp"
#include "runtime/result.hpp"

namespace quorvel::commands {

inline constexpr const char* kSetupCompleted = "Application setup completed successfully";

// True while settings.conf is missing or names no DATABASE_URL (whatever its
// value): the first-run wizard must run.
runtime::Result<bool> check_setup_needed();

// The data folder as text, for the wizard's proposed database path.
runtime::Result<std::string> get_config_directory_path();

// The wizard's last step: checks the Helius URL as the settings view does,
// creates the database with its schema (a relative path lies in the data
// folder), and only once it opened writes the settings (keeping the other
// keys of an existing file) and copies the setup entries into the EnvStore;
// then starts the post-setup initialisation without waiting for it. Answers
// kSetupCompleted.
runtime::Result<std::string> setup_application(const config::SetupConfig& config);

}  // namespace quorvel::commands
