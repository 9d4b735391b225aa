#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "events/event_emitter.hpp"
#include "utils/json/fwd.hpp"

namespace quorvel::config {

// Phases of the start-up loading that the front end follows.
enum class InitPhase : std::uint8_t { Initializing = 0, Cleanup = 1, Cache = 2, Ready = 3 };

inline constexpr std::string_view kInitialLoadingEvent = "initial-loading-state-change";

// Progress through a list of tokens.
struct LoadingProgress {
  std::uint64_t current = 0;
  std::uint64_t total = 0;
  double percentage = 0.0;
  std::optional<std::string> current_token_mint;
  std::optional<std::string> current_token_symbol;

  std::string to_json() const;
};

// One reported step of the application object's construction.
struct LoadingPhase {
  std::uint8_t phase = 0;
  std::string message;
  std::string details;
  std::optional<LoadingProgress> progress;
  std::optional<std::string> error;

  // Keys in field order; an absent progress, error, mint or symbol is left out.
  std::string to_json() const;
};

// The headline that the state event shows for a phase code.
std::string_view loading_message(std::uint8_t phase, bool has_progress);

// The loading state and the operations that move it. The flags are separate
// atomics written without a lock, so one emission may mix old and new values;
// only the error text sits behind a lock, never held while emitting.
class InitialLoadingState {
 public:
  using EmitterSource = std::function<std::shared_ptr<const events::EventEmitter>()>;

  explicit InitialLoadingState(EmitterSource emitter = events::get_event_emitter);

  void start();
  void set_phase_cleanup();
  void set_phase_cache();
  void finish();
  void force_stop();
  // Sends the state to the front end, with `progress` when given.
  void emit_state(std::optional<LoadingProgress> progress);

  bool is_loading() const { return is_loading_.load(std::memory_order_relaxed); }
  std::uint8_t phase() const { return phase_.load(std::memory_order_relaxed); }
  bool is_complete() const { return is_complete_.load(std::memory_order_relaxed); }
  bool show_dialog() const { return show_dialog_.load(std::memory_order_relaxed); }
  std::optional<std::string> error() const;
  // An error text to report with the state until the next start or finish.
  void set_error(std::string text);

 private:
  void clear_error();

  EmitterSource emitter_;
  std::atomic<bool> is_loading_{true};
  std::atomic<std::uint8_t> phase_{static_cast<std::uint8_t>(InitPhase::Initializing)};
  std::atomic<bool> is_complete_{false};
  std::atomic<bool> show_dialog_{true};
  mutable std::mutex error_mutex_;
  std::optional<std::string> error_;
};

// The one loading state of the process, created on first use.
InitialLoadingState& initial_loading_state();

void start_initial_loading();
void set_phase_cleanup();
void set_phase_cache();
void finish_initial_loading();
void force_stop_initial_loading();
void emit_initial_loading_state(std::optional<LoadingProgress> progress);

void write_json(utils::json::Writer& w, const LoadingProgress& progress);
void write_json(utils::json::Writer& w, const LoadingPhase& phase);

}  // namespace quorvel::config
