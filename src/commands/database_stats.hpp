#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "utils/json/fwd.hpp"

namespace quorvel::commands {

// The detailed database statistics. Metadata rows are not counted: the
// answer always carries 0 for them.
struct DatabaseStats {
  std::int64_t tokens = 0;
  std::int64_t transactions = 0;
  std::string db_size = "Unknown";

  std::string to_json() const;
};

// "n bytes" up to 1 KiB, "x.y KB" up to 1 MiB, "x.y MB" above; "Unknown"
// without a size.
std::string database_size_text(std::optional<std::uint64_t> bytes);

// The size text of the file at `path`; "Unknown" when its size cannot be read.
std::string database_file_size_text(const std::filesystem::path& path);

void write_json(utils::json::Writer& w, const DatabaseStats& stats);

}  // namespace quorvel::commands
