#include "support/log_capture.hpp"

#include <algorithm>

namespace quorvel::testing {

LogCapture::LogCapture() : saved_level_(logging::level()) {
  logging::set_line_observer([this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  });
}

LogCapture::~LogCapture() {
  logging::set_line_observer({});
  logging::set_level(saved_level_);
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool LogCapture::contains(std::string_view needle) const { return count(needle) > 0; }

std::size_t LogCapture::count(std::string_view needle) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) {
    return l.find(needle) != std::string::npos;
  }));
}

std::vector<std::string> LogCapture::messages(std::string_view target) const {
  const std::string marker = std::string(target) + "] ";
  std::vector<std::string> out;
  for (const std::string& line : lines()) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    std::string message = line.substr(at + marker.size());
    for (std::size_t nl = message.find("\n    "); nl != std::string::npos; nl = message.find("\n    ", nl + 1)) {
      message.erase(nl + 1, 4);
    }
    out.push_back(std::move(message));
  }
  return out;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace quorvel::testing
