#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A stand-in for xdg-open, first on PATH, in a folder of its own outside the
// data folder: each run records its argument count, its arguments and its
// environment in a file of its own. The opener runs as for the desktop's own
// windows unless a test says otherwise.
class FakeOpener : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The recorded runs, once `count` of them have ended (or what there is
  // after a minute).
  std::vector<std::vector<std::string>> calls(std::size_t count) const;

  std::filesystem::path dir_;

 private:
  std::string saved_path_;
};

}  // namespace quorvel::testing
