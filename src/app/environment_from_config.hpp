#pragma once

#include <string>

namespace quorvel::app {

// Copies HELIUS_RPC_URL, then QUICKNODE_RPC_URL, then the address settings of
// config::kEnvironmentSettings, from settings.conf into the EnvStore when
// present and not blank. Never fails; answers
// "Environment variables initialized from config", or "Using default
// environment (config file not found)" when the file cannot be read.
std::string init_environment_from_config();

}  // namespace quorvel::app
