#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace quorvel::config {

// The data folder, called the configuration directory by the settings code:
// settings.conf, the databases, the log and the time-stamp files live in it.

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment, as it was at start.
std::optional<std::string> process_env(const char* name);

// Where the folder lies: $QUORVEL_DATA_DIR, else $XDG_DATA_HOME/Quorvel (an
// absolute XDG_DATA_HOME only), else $HOME/.local/share/Quorvel; empty values
// count as unset. Touches no disk.
runtime::Result<std::filesystem::path> choose_config_dir(const EnvLookup& env);

// Creates `dir` with mode 0700, and its missing parents, unless something
// already exists at that path. True when this call created it; the error is
// the system's text.
runtime::Result<bool> create_private_dir(const std::filesystem::path& dir);

// Takes group and others' access from the folder `dir`, the folders in it
// (0700) and its files (0600) where they have any; links are left alone.
// Answers how many it changed.
std::size_t make_private(const std::filesystem::path& dir);

// choose_config_dir, then create_private_dir and make_private, with their log lines.
runtime::Result<std::filesystem::path> determine_config_dir(const EnvLookup& env);

// determine_config_dir on the process environment, once: after the first
// success it answers the same path without touching environment or disk.
runtime::Result<std::filesystem::path> get_config_dir();

}  // namespace quorvel::config
