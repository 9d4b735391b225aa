/*
 * Drives an InitialLoadingState through start-up, error and stop calls and checks its getters, the
 * payloads a recording emitter receives and the captured log lines. Start, phase change, finish
 * and forced stop send a payload each, while set_error only stores text for later payloads to
 * carry. The fixture gives its tests a fresh state and emitter; one later test uses the
 * process-wide state and therefore has to publish and withdraw its emitter itself. The last two
 * tests check the message and text helpers without a state object.
 */
#include "config/initial_loading_state.hpp"

#include <cmath>

#include <gmock/gmock.h>

#include "runtime/synced_clock.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"

namespace quorvel::config {
namespace {

using nlohmann::json;

// The log capture is declared first, so it is in place before state_ is built and outlives it. The
// state receives a callable that hands out the emitter, not the emitter itself, which lets another
// test below supply a null one.
class LoadingStateTest : public ::testing::Test {
 protected:
  // Each payload without its time stamp, which is checked to be now.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    // Taken by value on purpose: the time stamp is erased from this copy, so the emitter's record
    // stays whole and payloads() can be called again.
    for (auto sent : emitter_->sent()) {
      EXPECT_EQ(sent.event, "initial-loading-state-change");
      EXPECT_FALSE(sent.is_text);
      EXPECT_TRUE(sent.value["timestamp"].is_number_integer());
      // A difference of up to 60'000 ms in either direction passes, so the check does not depend
      // on how fast the test runs.
      EXPECT_LE(std::abs(sent.value["timestamp"].get<std::int64_t>() - runtime::synced_now_ms()), 60'000);
      sent.value.erase("timestamp");
      // dump() writes object keys in sorted order, which is why the expected strings below list
      // isLoading before message and phase whatever order the state set them in.
      out.push_back(sent.value.dump());
    }
    return out;
  }

  quorvel::testing::LogCapture log_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> emitter_ = std::make_shared<quorvel::testing::RecordingEmitter>();
  InitialLoadingState state_{[e = emitter_] { return e; }};
};

// There is no progress or error key here: the state leaves both out when it has nothing to put in
// them, so a null would not match.
constexpr const char* kStarted = R"({"isLoading":true,"message":"Initializing system...","phase":0,"showDialog":true})";
constexpr const char* kCleanup = R"({"isLoading":true,"message":"Cleaning old data...","phase":1,"showDialog":true})";
constexpr const char* kFinished = R"({"isLoading":false,"message":"Ready to trade!","phase":3,"showDialog":false})";

TEST_F(LoadingStateTest, InitialValues) {
  EXPECT_TRUE(state_.is_loading());
  EXPECT_EQ(state_.phase(), 0);
  EXPECT_FALSE(state_.is_complete());
  EXPECT_TRUE(state_.show_dialog());
  EXPECT_EQ(state_.error(), std::nullopt);
  // Building the state sends nothing; the first payload comes from the first call.
  EXPECT_TRUE(emitter_->sent().empty());
}

TEST_F(LoadingStateTest, StartUpSequence) {
  state_.start();
  state_.set_phase_cleanup();
  state_.finish();
  EXPECT_THAT(payloads(), ::testing::ElementsAre(kStarted, kCleanup, kFinished));
  EXPECT_FALSE(state_.is_loading());
  EXPECT_EQ(state_.phase(), 3);
  EXPECT_TRUE(state_.is_complete());
  EXPECT_FALSE(state_.show_dialog());

  const auto lines = log_.lines();
  // Each of the three calls logs its own line and then an emission line, which gives six lines in
  // this order.
  const std::vector<std::string> expected = {
      "🚀 [INITIAL-LOADING] Démarrage de l'initialisation COMPLÈTE (avec dialog)",
      "📡 [INITIAL-LOADING] Émission événement: phase=0, loading=true, message=Initializing system..., "
      "hasProgress=false, hasError=false",
      "🧹 [INITIAL-LOADING] Phase cleanup",
      "📡 [INITIAL-LOADING] Émission événement: phase=1, loading=true, message=Cleaning old data..., "
      "hasProgress=false, hasError=false",
      "✅ [INITIAL-LOADING] Initialisation terminée",
      "📡 [INITIAL-LOADING] Émission événement: phase=3, loading=false, message=Ready to trade!, "
      "hasProgress=false, hasError=false",
  };
  // Must stop the test on a mismatch, because the loop uses the index of lines to read expected
  // and would run past its end if more lines were logged.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Only the end is compared, so whatever the logger puts before the message is left open; the
    // module name is looked for separately.
    EXPECT_THAT(lines[i], ::testing::EndsWith(expected[i]));
    EXPECT_THAT(lines[i], ::testing::HasSubstr("quorvel_v2_lib::modules::initial_loading_state"));
  }
}

// Starting again after a finish takes the phase from 3 back to 0 and reopens the dialog, so a
// state object can be used for more than one load.
TEST_F(LoadingStateTest, ReloadAfterClearingData) {
  state_.finish();
  state_.start();
  state_.set_phase_cache();
  // The phase stays 2, but passing progress turns "Preparing cache..." into "Loading cache...".
  // The progress belongs to this one emission: the payload of force_stop() after it has no
  // progress key.
  state_.emit_state(LoadingProgress{3, 10, 30.0, "MintA", "AAA"});
  state_.force_stop();
  EXPECT_THAT(payloads(),
              ::testing::ElementsAre(
                  kFinished, kStarted,
                  R"({"isLoading":true,"message":"Preparing cache...","phase":2,"showDialog":true})",
                  R"({"isLoading":true,"message":"Loading cache...","phase":2,"progress":{"current":3,)"
                  R"("currentTokenMint":"MintA","currentTokenSymbol":"AAA","percentage":30.0,"total":10},)"
                  R"("showDialog":true})",
                  kFinished));
  EXPECT_TRUE(log_.contains("💾 [INITIAL-LOADING] Phase cache"));
  // Both matchers sit inside one Contains, so a single line has to be the warning and carry the
  // text; two separate checks could be met by different lines.
  EXPECT_THAT(log_.lines(), ::testing::Contains(::testing::AllOf(
                                ::testing::HasSubstr("WARN"),
                                ::testing::EndsWith("⚠️ [INITIAL-LOADING] Arrêt forcé de l'initialisation"))));
  EXPECT_TRUE(log_.contains("phase=2, loading=true, message=Loading cache..., hasProgress=true, hasError=false"));
}

// Once progress is given, its absent mint and symbol are sent as null keys instead of being left
// out. The NaN percentage also arrives as null, since JSON has no NaN. Phase 0 keeps its message
// even with progress.
TEST_F(LoadingStateTest, ProgressWithoutMintOrSymbolCarriesNulls) {
  state_.emit_state(LoadingProgress{0, 0, std::nan(""), std::nullopt, std::nullopt});
  EXPECT_THAT(payloads(), ::testing::ElementsAre(
                              R"({"isLoading":true,"message":"Initializing system...","phase":0,"progress":)"
                              R"({"current":0,"currentTokenMint":null,"currentTokenSymbol":null,"percentage":null,)"
                              R"("total":0},"showDialog":true})"));
}

// Six calls give four payloads because set_error() sends nothing. The text survives force_stop()
// and the plain emit_state(), which therefore send the same payload, then finish() drops it. The
// second text, "again", is dropped by start() before it is ever sent.
TEST_F(LoadingStateTest, ErrorTextKeptByForcedStopClearedByFinishAndStart) {
  state_.set_error("cache reload failed");
  state_.force_stop();
  state_.emit_state(std::nullopt);
  state_.finish();
  state_.set_error("again");
  state_.start();
  const std::string with_error =
      R"({"error":"cache reload failed","isLoading":false,"message":"Ready to trade!","phase":3,"showDialog":false})";
  EXPECT_THAT(payloads(), ::testing::ElementsAre(with_error, with_error, kFinished, kStarted));
  EXPECT_TRUE(log_.contains("hasProgress=false, hasError=true"));
}

// The state does not suppress a repeat, so a receiver has to accept the same payload twice.
TEST_F(LoadingStateTest, FinishingTwiceSendsTheSamePayload) {
  state_.finish();
  state_.finish();
  EXPECT_THAT(payloads(), ::testing::ElementsAre(kFinished, kFinished));
}

// A failed send ends up in the log only; the phase has still moved to 1.
TEST_F(LoadingStateTest, FailedEmissionIsLogged) {
  emitter_->fail_with("window gone");
  state_.set_phase_cleanup();
  EXPECT_TRUE(log_.contains("❌ [INITIAL-LOADING] Erreur émission événement: window gone"));
  EXPECT_EQ(state_.phase(), 1);
}

// The callable may return null. The state then changes as usual and logs a warning, and the
// "Émission événement" line is not written.
TEST(LoadingState, WithoutApplicationHandleTheStateChangesAndNothingIsSent) {
  quorvel::testing::LogCapture log;
  InitialLoadingState state{[] { return std::shared_ptr<const events::EventEmitter>(); }};
  state.finish();
  EXPECT_EQ(state.phase(), 3);
  EXPECT_TRUE(state.is_complete());
  EXPECT_TRUE(log.contains("⚠️ [INITIAL-LOADING] Impossible d'émettre - app_handle indisponible"));
  EXPECT_FALSE(log.contains("Émission événement"));
}

TEST(LoadingState, ProcessWideStateUsesThePublishedEmitter) {
  auto emitter = std::make_shared<quorvel::testing::RecordingEmitter>();
  set_event_emitter(emitter);
  start_initial_loading();
  set_phase_cleanup();
  finish_initial_loading();
  // Withdrawing the emitter before the forced stop keeps the count at three. The state was already
  // complete after finish_initial_loading(), so the last check shows that the forced stop leaves
  // it complete.
  events::set_event_emitter(nullptr);
  force_stop_initial_loading();
  EXPECT_EQ(emitter->sent().size(), 3u);
  EXPECT_TRUE(initial_loading_state().is_complete());
}

TEST(LoadingMessage, ByPhase) {
  struct Case {
    std::uint8_t phase;
    bool progress;
    const char* message;
  };
  // Progress changes the message in phase 2 but not in phase 0, and phases above 3, up to the
  // type's limit of 255, get the fallback text.
  const Case cases[] = {
      {0, false, "Initializing system..."}, {0, true, "Initializing system..."}, {1, false, "Cleaning old data..."},
      {2, false, "Preparing cache..."},     {2, true, "Loading cache..."},       {3, false, "Ready to trade!"},
      {4, false, "In progress..."},         {255, true, "In progress..."},
  };
  // The cast makes a failure print the phase as a number; a std::uint8_t would be streamed as a
  // character.
  for (const auto& c : cases) EXPECT_EQ(loading_message(c.phase, c.progress), c.message) << int(c.phase);
}

// Unlike the event payload, this text keeps a fixed key order starting with phase, uses snake_case
// names and drops an absent mint, symbol, progress or error. A percentage of infinity is not
// absent: its key stays, with null as the value.
TEST(LoadingPhase, TextFormLeavesAbsentPartsOut) {
  struct Case {
    LoadingPhase phase;
    const char* text;
  };
  const Case cases[] = {
      {{1, "Loading Database", "Creating database pool...", std::nullopt, std::nullopt},
       R"({"phase":1,"message":"Loading Database","details":"Creating database pool..."})"},
      {{2, "Cache", "Tokens", LoadingProgress{1, 4, 25.0, std::nullopt, std::nullopt}, std::nullopt},
       R"({"phase":2,"message":"Cache","details":"Tokens","progress":{"current":1,"total":4,"percentage":25.0}})"},
      {{2, "Cache", "Tokens", LoadingProgress{1, 4, INFINITY, "MintA", std::nullopt}, "stalled"},
       R"({"phase":2,"message":"Cache","details":"Tokens","progress":{"current":1,"total":4,"percentage":null,)"
       R"("current_token_mint":"MintA"},"error":"stalled"})"},
      {{0, "", "", LoadingProgress{0, 0, 0.0, std::nullopt, "AAA"}, std::nullopt},
       R"({"phase":0,"message":"","details":"","progress":{"current":0,"total":0,"percentage":0.0,)"
       R"("current_token_symbol":"AAA"}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.phase.to_json(), c.text);
}

}  // namespace
}  // namespace quorvel::config
