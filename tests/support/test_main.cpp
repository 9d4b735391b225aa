#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "support/closed_stream.hpp"

// Every test program gets its own data folder, so no test touches the user's,
// and outside services that go nowhere.
int main(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "quorvel-test-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 2;
  ::setenv("QUORVEL_DATA_DIR", dir.c_str(), 1);
  for (const auto& [name, value] : quorvel::testing::closed_service_settings()) ::setenv(name.c_str(), value.c_str(), 1);
  ::testing::InitGoogleMock(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return rc;
}
