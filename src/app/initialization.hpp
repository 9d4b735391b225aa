#pragma once

#include <string>

#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "shell/app_handle.hpp"

namespace quorvel::app {

inline constexpr const char* kInitializedText = "Quorvel V2 initialized successfully";
inline constexpr const char* kAlreadyInitializedText = "Quorvel V2 already initialized";
inline constexpr const char* kLockTimeoutText = "🚨 App initialization failed - lock timeout";
inline constexpr const char* kNoAppHandleText = "APP_HANDLE not available";

// The start-up task that the setup hook starts while the splash window is on
// screen. Nothing in it ends the process: every failure is logged and the
// sequence goes on to the window transition. While the first-run setup is
// needed it builds no application object: the setup's task does.
runtime::Task<void> run_app_initialization(shell::AppHandle app);

// Builds, starts and publishes the application object unless one is
// published already. The check and the publication happen under one
// process-wide lock, so concurrent callers build one object between them.
// Answers kInitializedText or kAlreadyInitializedText, else an error text.
runtime::Task<runtime::Result<std::string>> initialize_legacy_app();

// For the first-run setup once the settings are saved: the same guarded
// build, so an object published meanwhile stays the only one. Failures are
// dropped, except that a missed 200 ms wait for the new object's lock logs
// "🚨 DEADLOCK PREVENTED: App initialization lock timeout".
runtime::Task<void> run_post_setup_initialization();

}  // namespace quorvel::app
