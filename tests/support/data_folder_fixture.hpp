#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace quorvel::config::testing {

// The test program's data folder, emptied of the files under test around each test.
class DataFolderTest : public ::testing::Test {
 public:
  static std::filesystem::path dir() { return std::getenv("QUORVEL_DATA_DIR"); }

  void SetUp() override { clear(); }
  void TearDown() override { clear(); }


  static void write(const std::string& name, const std::string& content) {
    std::ofstream(dir() / name, std::ios::binary) << content;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(dir() / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // Hidden names in the folder: temporary files a write left behind.
  static std::size_t hidden_files() {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir())) n += e.path().filename().string().starts_with('.');
    return n;
  }

 private:
  static void clear() {
    for (const char* name : {"settings.conf", "last_activity.txt", "last_shutdown.txt"}) {
      std::filesystem::remove_all(dir() / name);
    }
  }
};

// While alive, writing a regular file past `bytes` fails with "File too large"
// instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace quorvel::config::testing
