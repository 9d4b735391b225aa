#include "log/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <date/date.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace quorvel::logging {
namespace {

std::atomic<Level> g_level{Level::Info};

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN ";
    case Level::Info: return "INFO ";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO ";
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
  }
  return spdlog::level::info;
}

Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::err:
    case spdlog::level::critical: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    default: return Level::Info;
  }
}

// The module path travels in source_loc::funcname; the line layout is ours.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    const char* target = msg.source.funcname ? msg.source.funcname : "quorvel_v2_lib";
    std::string line = format_line(msg.time, from_spdlog(msg.level), target,
                                   std::string_view(msg.payload.data(), msg.payload.size()));
    line.push_back('\n');
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

class ObserverSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void set(std::function<void(const std::string&)> observer) {
    std::lock_guard lock(this->mutex_);
    observer_ = std::move(observer);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (!observer_) return;
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::string line(buf.data(), buf.size());
    if (!line.empty() && line.back() == '\n') line.pop_back();
    observer_(line);
  }
  void flush_() override {}

 private:
  std::function<void(const std::string&)> observer_;
};

std::shared_ptr<spdlog::logger> make_logger(spdlog::sinks_init_list sinks) {
  auto logger = std::make_shared<spdlog::logger>("quorvel", sinks);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  logger->set_error_handler([](const std::string&) {});  // a line that cannot be written is dropped
  return logger;
}

struct State {
  State() : observer(std::make_shared<ObserverSink>()) {
    observer->set_formatter(std::make_unique<LineFormatter>());
    logger = make_logger({observer});
  }
  std::mutex mutex;
  std::shared_ptr<ObserverSink> observer;
  std::shared_ptr<spdlog::logger> logger;
};

// Never destroyed: the database workers run on detached threads and may
// still log while the process exits.
State& state() {
  static State& s = *new State;
  return s;
}

}  // namespace

bool enabled(Level lvl) { return static_cast<int>(lvl) <= static_cast<int>(g_level.load(std::memory_order_relaxed)); }
void set_level(Level lvl) { g_level.store(lvl, std::memory_order_relaxed); }
Level level() { return g_level.load(std::memory_order_relaxed); }

void write(Level lvl, const char* target, std::string_view message) {
  auto& s = state();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(s.mutex);
    logger = s.logger;
  }
  logger->log(spdlog::source_loc{"", 1, target}, to_spdlog(lvl), message);
}

std::optional<std::string> open_log_file(const std::filesystem::path& path, LogFileLimits limits) {
  // Each file is made with 0600 before spdlog opens it for appending.
  const auto create_private = [](const spdlog::filename_t& name) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  };
  if (!create_private(path.string())) return std::strerror(errno);
  spdlog::file_event_handlers handlers;
  handlers.before_open = [create_private](const spdlog::filename_t& name) { (void)create_private(name); };
  std::shared_ptr<spdlog::sinks::rotating_file_sink_mt> file;
  try {
    file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.string(), limits.max_bytes,
                                                                 limits.kept_files, false, handlers);
  } catch (const std::exception& e) {
    return e.what();
  }
  file->set_formatter(std::make_unique<LineFormatter>());
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.logger = make_logger({file, s.observer});
  return std::nullopt;
}

std::string format_line(std::chrono::system_clock::time_point time, Level lvl, std::string_view target,
                        std::string_view message) {
  std::string line;
  line.reserve(48 + target.size() + message.size());
  line += '[';
  line += date::format("%FT%TZ", std::chrono::floor<std::chrono::seconds>(time));
  line += ' ';
  line += level_name(lvl);
  line += ' ';
  line += target;
  line += "] ";
  for (char c : message) {
    line += c;
    if (c == '\n') line += "    ";
  }
  return line;
}

void set_line_observer(std::function<void(const std::string& line)> observer) { state().observer->set(std::move(observer)); }

}  // namespace quorvel::logging
