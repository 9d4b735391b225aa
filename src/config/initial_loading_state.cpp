/*
 * Tracks the application's start-up loading and reports its phase changes to the front end as
 * events. The phase methods store the new flags first and then call emit_state, which takes a
 * snapshot of the flags and error text, builds the JSON payload and hands it to the emitter.
 * Progress belongs to a single event and is not kept. The free functions at the end forward to one
 * process-wide instance. Separately, two record forms give LoadingProgress and LoadingPhase a
 * snake_case JSON shape, unlike the camelCase keys of the event.
 */
#include "config/initial_loading_state.hpp"

#include "log/log.hpp"
#include "runtime/synced_clock.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::config {

namespace json = utils::json;

namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::initial_loading_state"};

// Constexpr so that the codes can serve as case labels in loading_message; the result has the type
// that phase_ stores.
constexpr auto phase_code(InitPhase phase) { return static_cast<std::uint8_t>(phase); }

const auto& progress_form() {
  using P = LoadingProgress;
  // Built on the first call, which the language makes thread-safe, and shared by later calls. An
  // unset mint or symbol leaves its key out here, whereas write_state_progress writes both keys
  // regardless.
  static const auto form = json::record<P>("LoadingProgress",
                                           json::required("current", &P::current),
                                           json::required("total", &P::total),
                                           json::required("percentage", &P::percentage),
                                           json::omitted("current_token_mint", &P::current_token_mint),
                                           json::omitted("current_token_symbol", &P::current_token_symbol));
  return form;
}

const auto& phase_form() {
  using P = LoadingPhase;
  static const auto form = json::record<P>("LoadingPhase",
                                           json::required("phase", &P::phase),
                                           json::required("message", &P::message),
                                           json::required("details", &P::details),
                                           json::omitted("progress", &P::progress),
                                           json::omitted("error", &P::error));
  return form;
}

// The progress as the state event carries it: camelCase keys, all present.
void write_state_progress(json::Writer& w, const LoadingProgress& p) {
  w.begin_object();
  w.key("current");
  w.unsigned_integer(p.current);
  w.key("currentTokenMint");
  write_json(w, p.current_token_mint);
  w.key("currentTokenSymbol");
  write_json(w, p.current_token_symbol);
  w.key("percentage");
  w.number(p.percentage);
  w.key("total");
  w.unsigned_integer(p.total);
  w.end_object();
}

}  // namespace

void write_json(json::Writer& w, const LoadingProgress& progress) { progress_form().write(w, progress); }
void write_json(json::Writer& w, const LoadingPhase& phase) { phase_form().write(w, phase); }

std::string LoadingProgress::to_json() const { return json::to_text(*this); }
std::string LoadingPhase::to_json() const { return json::to_text(*this); }

// Works on the raw code, so a value above 3 gets the generic text. has_progress matters for the
// cache phase alone: code 2 gives "Loading cache..." with progress and "Preparing cache..."
// without.
std::string_view loading_message(std::uint8_t phase, bool has_progress) {
  switch (phase) {
    case phase_code(InitPhase::Initializing): return "Initializing system...";
    case phase_code(InitPhase::Cleanup): return "Cleaning old data...";
    case phase_code(InitPhase::Cache): return has_progress ? "Loading cache..." : "Preparing cache...";
    case phase_code(InitPhase::Ready): return "Ready to trade!";
    default: return "In progress...";
  }
}

// Keeps the source function, not an emitter, and asks it again at each emission, so an emitter
// that becomes available later is picked up. An empty function would throw std::bad_function_call
// at the first emission.
InitialLoadingState::InitialLoadingState(EmitterSource emitter) : emitter_(std::move(emitter)) {}

// Also resets a finished state, so loading can begin again. The old error is cleared before the
// emission, or the first event would still carry it.
void InitialLoadingState::start() {
  kLog.info("🚀 [INITIAL-LOADING] Démarrage de l'initialisation COMPLÈTE (avec dialog)");
  is_loading_.store(true, std::memory_order_relaxed);
  phase_.store(phase_code(InitPhase::Initializing), std::memory_order_relaxed);
  is_complete_.store(false, std::memory_order_relaxed);
  show_dialog_.store(true, std::memory_order_relaxed);
  clear_error();
  emit_state(std::nullopt);
}

// Changes the phase alone; the loading, completion and dialog flags keep their values, as does an
// error text.
void InitialLoadingState::set_phase_cleanup() {
  kLog.info("🧹 [INITIAL-LOADING] Phase cleanup");
  phase_.store(phase_code(InitPhase::Cleanup), std::memory_order_relaxed);
  emit_state(std::nullopt);
}

void InitialLoadingState::set_phase_cache() {
  kLog.info("💾 [INITIAL-LOADING] Phase cache");
  phase_.store(phase_code(InitPhase::Cache), std::memory_order_relaxed);
  emit_state(std::nullopt);
}

void InitialLoadingState::finish() {
  kLog.info("✅ [INITIAL-LOADING] Initialisation terminée");
  is_loading_.store(false, std::memory_order_relaxed);
  phase_.store(phase_code(InitPhase::Ready), std::memory_order_relaxed);
  is_complete_.store(true, std::memory_order_relaxed);
  show_dialog_.store(false, std::memory_order_relaxed);
  clear_error();
  emit_state(std::nullopt);
}

// Ends with the same flags as finish but keeps the error text, so the last event still carries an
// error set earlier.
void InitialLoadingState::force_stop() {
  kLog.warn("⚠️ [INITIAL-LOADING] Arrêt forcé de l'initialisation");
  is_loading_.store(false, std::memory_order_relaxed);
  phase_.store(phase_code(InitPhase::Ready), std::memory_order_relaxed);
  is_complete_.store(true, std::memory_order_relaxed);
  show_dialog_.store(false, std::memory_order_relaxed);
  emit_state(std::nullopt);
}

void InitialLoadingState::emit_state(std::optional<LoadingProgress> progress) {
  // Without an emitter the event is dropped, not queued. The stored state stays changed and shows
  // in the next event that can be sent.
  const std::shared_ptr<const events::EventEmitter> emitter = emitter_();
  if (!emitter) {
    kLog.warn("⚠️ [INITIAL-LOADING] Impossible d'émettre - app_handle indisponible");
    return;
  }
  // Each value is read once into a local, so the message, the payload and the log line agree even
  // if another thread changes the phase meanwhile.
  const bool loading = is_loading();
  const std::uint8_t code = phase();
  const bool dialog = show_dialog();
  const std::string_view message = loading_message(code, progress.has_value());
  // This is a copy taken under the lock, which is free again before emit runs.
  const std::optional<std::string> error_text = error();

  json::ValueWriter w;
  w.begin_object();
  if (error_text) {
    w.key("error");
    w.string(*error_text);
  }
  w.key("isLoading");
  w.boolean(loading);
  w.key("message");
  w.string(message);
  w.key("phase");
  w.unsigned_integer(code);
  if (progress) {
    w.key("progress");
    write_state_progress(w, *progress);
  }
  w.key("showDialog");
  w.boolean(dialog);
  w.key("timestamp");
  w.integer(runtime::synced_now_ms());
  w.end_object();
  const nlohmann::json payload = w.take();

  kLog.info("📡 [INITIAL-LOADING] Émission événement: phase={}, loading={}, message={}, hasProgress={}, hasError={}",
            static_cast<unsigned>(code), loading, message, progress.has_value(), error_text.has_value());
  // A failed emission is only logged; callers get no result and nothing is retried here.
  if (runtime::Status sent = emitter->emit(kInitialLoadingEvent, payload); sent.ok()) {
    kLog.debug("✅ [INITIAL-LOADING] Événement émis avec succès");
  } else {
    kLog.error("❌ [INITIAL-LOADING] Erreur émission événement: {}", sent.error());
  }
}

std::optional<std::string> InitialLoadingState::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

// Does not emit by itself; the text goes out with the next emission.
void InitialLoadingState::set_error(std::string text) {
  std::lock_guard lock(error_mutex_);
  error_ = std::move(text);
}

void InitialLoadingState::clear_error() {
  std::lock_guard lock(error_mutex_);
  error_.reset();
}

InitialLoadingState& initial_loading_state() {
  static InitialLoadingState state;
  return state;
}

void start_initial_loading() { initial_loading_state().start(); }
void set_phase_cleanup() { initial_loading_state().set_phase_cleanup(); }
void set_phase_cache() { initial_loading_state().set_phase_cache(); }
void finish_initial_loading() { initial_loading_state().finish(); }
void force_stop_initial_loading() { initial_loading_state().force_stop(); }
void emit_initial_loading_state(std::optional<LoadingProgress> progress) {
  initial_loading_state().emit_state(std::move(progress));
}

}  // namespace quorvel::config
