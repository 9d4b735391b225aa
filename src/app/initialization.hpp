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
// sequence goes on to the window transition.
runtime::Task<void> run_app_initialization(shell::AppHandle app);

// Builds, starts and publishes the application object unless one is
// published already. The check and the publication happen under one
// process-wide lock, so concurrent callers build one object between them.
// Answers kInitializedText or kAlreadyInitializedText, else an error text.
runtime::Task<Result<std::string>> initialize_legacy_app();

// For the first-run setup once the settings are saved: builds a new
// application object from them, runs its second stage when an application
// handle exists, and publishes it in place of any earlier one. Fails with
// App::create's error, or "🚨 DEADLOCK PREVENTED: App initialization lock
// timeout" (also logged) when the new object's lock is not had in 200 ms.
runtime::Task<Status> build_and_register_app();

}  // namespace quorvel::app
