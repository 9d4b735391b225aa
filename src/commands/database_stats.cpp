/*
 * Turns the counts and the file size into JSON and display text. A size travels from path to
 * optional byte count to text, so an unreadable file and an absent size end in the same wording.
 */
#include "commands/database_stats.hpp"

#include <system_error>

#include <fmt/format.h>

#include "utils/json/convert.hpp"

namespace quorvel::commands {

namespace json = utils::json;

void write_json(json::Writer& w, const DatabaseStats& stats) {
  w.begin_object();
  w.key("tokens");
  w.integer(stats.tokens);
  w.key("transactions");
  w.integer(stats.transactions);
  w.key("metadata");
  w.integer(0);
  w.key("db_size");
  w.string(stats.db_size);
  w.end_object();
}

std::string DatabaseStats::to_json() const { return json::to_text(*this); }

std::string database_size_text(std::optional<std::uint64_t> bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (!bytes) return "Unknown";
  const std::uint64_t n = *bytes;
  // The bounds are inclusive: 1024 gives "1024 bytes", 1025 gives "1.0 KB", and 1536 / 1024 gives
  // "1.5 KB".
  if (n <= kKiB) return fmt::format("{} bytes", n);
  if (n <= kMiB) return fmt::format("{:.1f} KB", static_cast<double>(n) / kKiB);
  return fmt::format("{:.1f} MB", static_cast<double>(n) / kMiB);
}

std::string database_file_size_text(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // On an error file_size returns the largest uintmax_t, so the error has to decide before the
  // number is used.
  return database_size_text(error ? std::nullopt : std::optional<std::uint64_t>(size));
}

}  // namespace quorvel::commands
