#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvel::config {

// The one process-wide lock of settings.conf and the time-stamp files. Writers
// hold it for a whole read-modify-write, so two writers never lose each
// other's change. Not recursive.
[[nodiscard]] std::unique_lock<std::mutex> lock_data_files();

// Replaces `path` by a file holding exactly `content` (mode 0600): written whole
// to a temporary file in the same folder, flushed to disk, then renamed over
// the old one. On failure the old file is untouched and the error is the
// system's text.
runtime::Status replace_file(const std::filesystem::path& path, std::string_view content);

// The whole content of `path`; the error is the system's text.
runtime::Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace quorvel::config
