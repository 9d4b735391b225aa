#pragma once

#include <filesystem>

namespace quorvel::database {

// Creates `file` empty with mode 0600 unless something is there already:
// SQLite would create it with 0644. Any failure is left for SQLite's own
// open to report.
void create_private_file(const std::filesystem::path& file);

}  // namespace quorvel::database
