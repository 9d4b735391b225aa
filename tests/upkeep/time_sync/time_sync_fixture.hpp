/*
 * Gives the time synchronisation tests one fixture with hand-driven clocks, local HTTPS and NTP
 * servers, an event recorder and captured console output. Test bodies build settings that point at
 * these servers, run the code between capture() and collect(), and then read out, err, the events
 * and the global cells. Those cells outlive a test, so they are reset before and after each one.
 */
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "events/event_emitter.hpp"
#include "fakes/http_server.hpp"
#include "fakes/ntp_server.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/synced_clock.hpp"
#include "support/recording_emitter.hpp"
#include "support/text_lines.hpp"
#include "upkeep/time_sync/time_sync_settings.hpp"
#include "upkeep/time_sync/time_sync_status.hpp"

namespace quorvel::upkeep::time_sync {

using namespace std::chrono_literals;

inline constexpr std::int64_t kNowMs = 1'700'000'000'000;
inline constexpr std::uint32_t kNowSince1900 = 3'908'988'800U;
inline constexpr const char* kClosedNtp = "127.0.0.1:9";
inline constexpr const char* kClosedHttps = "https://127.0.0.1:9/";

// The clocks by hand, an HTTPS fake for time sources and test endpoints, an
// NTP fake, the events recorded; the synchronisation cells at their start.
class TimeSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_cells();
    events::set_event_emitter(events_);
  }
  void TearDown() override {
    events::set_event_emitter(nullptr);
    reset_cells();
  }
  static void reset_cells() {
    runtime::CLOCK_OFFSET_MS.store(0);
    LAST_SYNC_MS.store(0);
    // The two announcement flags make a message appear once per process, so a flag left set would
    // silence that message in the next test.
    NTP_SUCCESS_ANNOUNCED.store(false);
    ALL_SOURCES_DOWN_ANNOUNCED.store(false);
  }

  TimeSyncSettings settings(std::vector<std::string> ntp, std::vector<std::string> http,
                            std::vector<std::string> endpoints = {}) const {
    TimeSyncSettings s;
    s.ntp_servers = std::move(ntp);
    s.http_sources = std::move(http);
    s.connectivity_urls = std::move(endpoints);
    // 30 seconds is longer than the 12 seconds by which tests step the clock, so the limit of the
    // parallel round is reached before these.
    s.ntp_io_timeout = 30s;
    s.request_timeout = 30s;
    s.connect_timeout = 30s;
    // The HTTPS fake presents a certificate made for the test run, which a client accepts only if
    // it is told to trust it.
    s.ca_pem = certificate_.cert_pem;
    return s;
  }

  // A source of the CDN kind at `name` answering `answers` in turn, the last
  // one from then on.
  std::string source(const std::string& name, std::vector<fakes::FakeResponse> answers) {
    // The path carries the CDN's name, which makes the response parser read the time field as
    // milliseconds.
    const std::string path = "/cloudflare.com/" + name;
    // The handler outlives this call, so it shares ownership of the counter. Each source has its
    // own count.
    auto served = std::make_shared<std::atomic<std::size_t>>(0);
    https_.on("GET", path, [served, answers](const fakes::RecordedRequest&) {
      const std::size_t n = served->fetch_add(1);
      // With two answers, requests 1, 2 and 3 get entries 0, 1 and 1. The list must not be empty,
      // as size() - 1 would wrap.
      return answers[std::min(n, answers.size() - 1)];
    });
    return https_.url(path);
  }
  static fakes::FakeResponse time_ms(std::int64_t ms) { return fakes::FakeResponse::json({{"time", ms}}); }
  static fakes::FakeResponse status(int code) { return fakes::FakeResponse::text("no", code); }
  static fakes::FakeResponse hangs() { return fakes::FakeResponse::text("late").after(std::chrono::minutes(10)); }

  // Pair each call with collect(), since GoogleTest allows one capture of a stream at a time.
  void capture() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
  }
  void collect() {
    out = quorvel::testing::lines_of(::testing::internal::GetCapturedStdout());
    err = quorvel::testing::lines_of(::testing::internal::GetCapturedStderr());
  }

  runtime::ManualWallClock wall_{kNowMs};
  runtime::ManualClock clock_;
  runtime::ScopedRuntime runtime_;
  std::shared_ptr<quorvel::testing::RecordingEmitter> events_ = std::make_shared<quorvel::testing::RecordingEmitter>();
  // Declared before https_, because members are built in declaration order and the server takes
  // the certificate when it is built.
  fakes::TestCertificate certificate_ = fakes::make_test_certificate({"127.0.0.1"});
  fakes::HttpServer https_{fakes::HttpServerOptions{certificate_}};
  fakes::NtpServer ntp_;
  std::vector<std::string> out;
  std::vector<std::string> err;
};

}  // namespace quorvel::upkeep::time_sync
