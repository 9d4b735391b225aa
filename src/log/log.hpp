// The logger every folder writes through.

#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>


namespace quorvel::logging {

enum class Level { Error, Warn, Info, Debug, Trace };

// True when a message of this level would be written.
bool enabled(Level level);
void set_level(Level level);
Level level();

// Writes one message, already formatted, under the module path `target`.
void write(Level level, const char* target, std::string_view message);

// How large the log grows: at `max_bytes` the file moves to "<stem>.1<ext>"
// (older ones one further up, the last dropped) and a fresh one begins.
struct LogFileLimits {
  std::size_t max_bytes = 5 * 1024 * 1024;
  std::size_t kept_files = 3;
};

// Opens `path` for appending (created with mode 0600 when missing, as is each
// fresh file of a rotation) and makes it the process-wide log output. Answers
// the system's text when it cannot.
std::optional<std::string> open_log_file(const std::filesystem::path& path, LogFileLimits limits = {});

// The exact line layout of quorvel.log, without the final line feed.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message);

// Every written line also goes to this observer (tests); empty removes it.
void set_line_observer(std::function<void(const std::string& line)> observer);

// One per source file: `const logging::Logger kLog{"quorvel_v2_lib::modules::config"};`
class Logger {
 public:
  constexpr explicit Logger(const char* target) : target_(target) {}

  const char* target() const { return target_; }

  template <class... A>
  void error(fmt::format_string<A...> f, A&&... a) const { log(Level::Error, f, std::forward<A>(a)...); }
  template <class... A>
  void warn(fmt::format_string<A...> f, A&&... a) const { log(Level::Warn, f, std::forward<A>(a)...); }
  template <class... A>
  void info(fmt::format_string<A...> f, A&&... a) const { log(Level::Info, f, std::forward<A>(a)...); }
  template <class... A>
  void debug(fmt::format_string<A...> f, A&&... a) const { log(Level::Debug, f, std::forward<A>(a)...); }
  template <class... A>
  void trace(fmt::format_string<A...> f, A&&... a) const { log(Level::Trace, f, std::forward<A>(a)...); }

  template <class... A>
  void log(Level lvl, fmt::format_string<A...> f, A&&... a) const {
    if (enabled(lvl)) write(lvl, target_, fmt::format(f, std::forward<A>(a)...));
  }

 private:
  const char* target_;
};

}  // namespace quorvel::logging
