// settings.conf as a user may leave it, read by load_config; what it keeps
// is saved and read back unchanged.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.hpp"
#include "fuzz_check.hpp"

using namespace quorvel;
using quorvel::runtime::Result;
using quorvel::runtime::Status;

namespace {

std::filesystem::path settings_path() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-fuzz-XXXXXX").string();
    fuzz::check(::mkdtemp(pattern.data()) != nullptr, "a data folder for the run");
    ::setenv("QUORVEL_DATA_DIR", pattern.c_str(), 1);
    return std::filesystem::path(pattern);
  }();
  return folder / "settings.conf";
}

// What a save writes: the fixed keys' defaults under the map's own keys, never
// a plain private key nor a key without a name.
config::ConfigMap as_saved(const config::ConfigMap& loaded) {
  config::ConfigMap saved = config::default_config_map();
  for (const auto& [key, value] : loaded) saved[key] = value;
  saved.erase("SOLANA_PRIVATE_KEY");
  saved.erase("");
  return saved;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settings_path();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(settings_path(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Result<config::ConfigMap> loaded = config::load_config();
  (void)config::AppConfig::load();
  if (!loaded.ok()) return 0;
  const Status saved = config::save_config(*loaded);
  fuzz::check(saved.ok(), "a loaded settings map can be saved");
  const Result<config::ConfigMap> again = config::load_config();
  fuzz::check(again.ok(), "a saved settings file loads");
  fuzz::check(*again == as_saved(*loaded), "a saved settings file loads back what was saved");
  return 0;
}
