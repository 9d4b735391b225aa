#pragma once

#include <filesystem>

#include "database/database.hpp"
#include "runtime/result.hpp"

namespace quorvel::testing {

// The data folder's quorvel.db with its configuration tables made, to seed
// before the binary starts.
inline runtime::Result<database::Database> open_seed_database(const std::filesystem::path& data_dir) {
  runtime::Result<database::Database> opened = database::Database::open((data_dir / "quorvel.db").string());
  if (!opened.ok()) return opened;
  const runtime::Status tables = opened->init_config_tables();
  if (!tables.ok()) return runtime::Error{tables.error()};
  return opened;
}

}  // namespace quorvel::testing
