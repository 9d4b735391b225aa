#include "support/db_path.hpp"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace quorvel::testing {

std::string fresh_db_path(const std::string& suffix) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name() + suffix + ".db";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  auto path = std::filesystem::path(std::getenv("QUORVEL_DATA_DIR")) / name;
  std::filesystem::remove(path);
  return path.string();
}

}  // namespace quorvel::testing
