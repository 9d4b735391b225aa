/*
 * Lays a mutex-guarded map of set and removed names over the process environment. Lookups try the
 * map first and fall back to getenv only for names it does not hold, so changes never touch the
 * real environment.
 */
#include "config/env_store.hpp"

#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>

namespace quorvel::config {
namespace {

struct Overlay {
  std::mutex mutex;
  // none: removed
  std::map<std::string, std::optional<std::string>, std::less<>> values;
};

Overlay& overlay() {
  static Overlay o;
  return o;
}

}  // namespace

runtime::Status EnvStore::check(std::string_view name, std::string_view value) {
  // The length 2 is given because the literal's second character is NUL; without it only "=" would
  // be searched for.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos) {
    return runtime::Status::failure("Invalid environment variable name");
  }
  if (value.find('\0') != std::string_view::npos) {
    return runtime::Status::failure(fmt::format("The value of {} holds a NUL character", name));
  }
  return {};
}

runtime::Status EnvStore::set(std::string_view name, std::string_view value) {
  if (runtime::Status valid = check(name, value); !valid.ok()) return valid;
  auto& o = overlay();
  std::lock_guard lock(o.mutex);
  o.values.insert_or_assign(std::string(name), std::string(value));
  return {};
}

void EnvStore::remove(std::string_view name) {
  auto& o = overlay();
  std::lock_guard lock(o.mutex);
  // The entry is kept without a value rather than erased; otherwise get would find the process
  // environment's value again.
  o.values.insert_or_assign(std::string(name), std::nullopt);
}

std::optional<std::string> EnvStore::get(std::string_view name) {
  std::string key(name);
  {
    auto& o = overlay();
    std::lock_guard lock(o.mutex);
    if (auto it = o.values.find(key); it != o.values.end()) return it->second;
  }
  // Nothing calls setenv after start-up, so reading the environment is safe.
  if (const char* v = std::getenv(key.c_str())) return std::string(v);
  return std::nullopt;
}

}  // namespace quorvel::config
