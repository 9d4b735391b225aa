/*
 * Picks the data folder's path through an environment lookup, creates the folder if nothing is
 * there, and strips group and others' access from what it holds. The lookup is passed in, so the
 * choice can run on values other than the process environment. Tightening follows for an existing
 * folder as well as a new one, and the resulting path is kept in a process-wide cell.
 */
#include "config/data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log/log.hpp"
#include "utils/cells.hpp"

namespace quorvel::config {
namespace {

namespace fs = std::filesystem;

const logging::Logger kLog{"quorvel_v2_lib::modules::config"};

constinit utils::OnceCell<fs::path> g_config_dir;

std::optional<std::string> non_empty(const EnvLookup& env, const char* name) {
  auto value = env(name);
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> home_from_passwd() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !pw.pw_dir || !*pw.pw_dir) {
    return std::nullopt;
  }
  // pw_dir points into buf, so the text is copied out before buf is freed.
  return std::string(pw.pw_dir);
}

fs::path tidy(fs::path p) {
  std::error_code ec;
  fs::path absolute = fs::absolute(p, ec);
  if (!ec) p = absolute;
  p = p.lexically_normal();
  // A trailing slash goes: "/data/q/" becomes "/data/q". Otherwise parent_path() in
  // create_private_dir would be the folder itself, made there with the default mode instead of
  // 0700.
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

bool tighten(const fs::path& path, fs::perms wanted) {
  std::error_code ec;
  const fs::perms now = fs::symlink_status(path, ec).permissions();
  // Only modes with some group or others' bit change: a file's 0640 becomes 0600, while an
  // owner-only 0400 stays as it is.
  if (ec || (now & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none) return false;
  fs::permissions(path, wanted, ec);
  return !ec;
}

}  // namespace

std::size_t make_private(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) return 0;
  std::size_t tightened = tighten(dir, fs::perms::owner_all) ? 1 : 0;
  // A folder is tightened before the walk steps into it, and links to folders are not followed.
  // The first walk error ends the loop, and the count so far is still answered.
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(status)) tightened += tighten(it->path(), fs::perms::owner_all);
    if (fs::is_regular_file(status)) tightened += tighten(it->path(), fs::perms::owner_read | fs::perms::owner_write);
  }
  return tightened;
}

std::optional<std::string> process_env(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

runtime::Result<fs::path> choose_config_dir(const EnvLookup& env) {
  if (auto dir = non_empty(env, "QUORVEL_DATA_DIR")) return tidy(*dir);
  if (auto xdg = non_empty(env, "XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return tidy(fs::path(*xdg) / "Quorvel");
  }
  auto home = non_empty(env, "HOME");
  if (!home) home = home_from_passwd();
  if (!home) return runtime::Result<fs::path>::failure("Failed to create config directory: no home folder is known");
  return tidy(fs::path(*home) / ".local" / "share" / "Quorvel");
}

runtime::Result<bool> create_private_dir(const fs::path& dir) {
  struct stat st {};
  // stat follows links, so a link to an existing folder, or even a plain file at this path, counts
  // as existing.
  if (::stat(dir.c_str(), &st) == 0) return false;
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  if (ec) return runtime::Result<bool>::failure(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0) {
    // Another process may create the folder between stat and mkdir; that counts as existing, not
    // as a failure.
    if (errno == EEXIST) return false;
    return runtime::Result<bool>::failure(std::strerror(errno));
  }
  // mkdir's mode passes through the umask; the folder must be exactly 0700.
  ::chmod(dir.c_str(), 0700);
  return true;
}

runtime::Result<fs::path> determine_config_dir(const EnvLookup& env) {
  auto dir = choose_config_dir(env);
  if (!dir.ok()) return dir;
  kLog.info("🔧 [CONFIG] Detected config directory: {}", dir->string());
  auto created = create_private_dir(*dir);
  if (!created.ok()) {
    kLog.error("❌ [CONFIG] Failed to create config directory {}: {}", dir->string(), created.error());
    return runtime::Result<fs::path>::failure("Failed to create config directory: " + created.error());
  }
  if (*created) kLog.info("✅ [CONFIG] Created config directory: {}", dir->string());
  if (const std::size_t tightened = make_private(*dir)) {
    kLog.warn("🔒 [CONFIG] Others could read {} entries of the config directory; they are now the owner's alone",
              tightened);
  }
  return dir;
}

runtime::Result<fs::path> get_config_dir() {
  return g_config_dir.get_or_try_init([] { return determine_config_dir(process_env); });
}

}  // namespace quorvel::config
