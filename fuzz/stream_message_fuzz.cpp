// A token-stream message through the whole dispatch, with the stream's
// services in memory instead of the database.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/stream_services.hpp"
#include "fuzz_check.hpp"
#include "runtime/runtime.hpp"
#include "stream/message_processing.hpp"
#include "stream/stream_message.hpp"

using namespace quorvel;
using quorvel::runtime::Status;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One runtime for the whole run, stopped before the statics it uses go.
  runtime::start(runtime::RuntimeOptions{4, 4});
  std::atexit([] { runtime::stop(); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto backend = std::make_shared<fakes::FakeStreamBackend>();
  // Admitting the message's mint lets a trade go all the way through.
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (auto mint = stream::read_text(parsed, "mint")) {
    backend->put_row(*mint, {"Moon Cat", "MCAT", {}, 1e9, {}});
    backend->mark(*mint);
  }
  const stream::StreamServices services = backend->services();
  const Status handled = runtime::block_on(stream::process_stream_message(services, text));
  const bool not_json = !handled.ok() && handled.error().rfind("Failed to parse JSON: ", 0) == 0;
  // A frame whose kind or venue is of no use is dropped once that is read, whatever follows it.
  const bool dropped_unread = services.statistics->unused_events.load() + services.statistics->other_venues.load() > 0;
  fuzz::check(!not_json || parsed.is_discarded(), "the stream refuses only texts that are no JSON value");
  fuzz::check(not_json || dropped_unread || !parsed.is_discarded(),
              "the stream refuses every text that is no JSON value, unless it dropped it unread");
  return 0;
}
