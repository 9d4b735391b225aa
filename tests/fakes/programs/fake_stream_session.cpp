// Plays a recorded token stream session for the page tests that drive the
// real back end: a fake token stream playing the given JSONL script on every
// connection, and an IPFS gateway answering each creation's metadata address
// with the name and symbol of that creation. Prints both addresses, one line
// each, then "PLAYED" once the first connection has been sent the whole
// script, and serves until its standard input closes.
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"
#include "fakes/token_stream.hpp"

namespace {

using quorvel::fakes::FakeResponse;
using quorvel::fakes::RecordedRequest;
using quorvel::fakes::StreamScript;
using quorvel::fakes::StreamStep;

constexpr std::string_view kIpfsPath = "/ipfs/";

// Metadata documents by content path, from the creations of the script.
std::map<std::string, nlohmann::json> metadata_documents(const StreamScript& script) {
  std::map<std::string, nlohmann::json> documents;
  for (const StreamStep& step : script.steps) {
    if (step.kind != StreamStep::Kind::Text) continue;
    const auto message = nlohmann::json::parse(step.data, nullptr, false);
    if (!message.is_object() || message.value("txType", "") != "create") continue;
    const std::string uri = message.value("uri", "");
    const auto at = uri.find(kIpfsPath);
    if (at == std::string::npos) continue;
    documents[uri.substr(at + kIpfsPath.size())] = {
        {"name", message.value("name", "")},
        {"symbol", message.value("symbol", "")},
        {"description", "A token of a recorded session"},
    };
  }
  return documents;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fake_stream_session SCRIPT.jsonl\n";
    return 2;
  }
  auto script = quorvel::fakes::load_stream_script(argv[1]);
  if (!script.ok()) {
    std::cerr << "cannot read " << argv[1] << ": " << script.error() << "\n";
    return 1;
  }
  const auto documents = metadata_documents(script.value());

  quorvel::fakes::HttpServer gateway;
  gateway.otherwise([&documents](const RecordedRequest& request) {
    const std::string_view path = request.path;
    if (path.starts_with(kIpfsPath)) {
      const auto found = documents.find(std::string(path.substr(kIpfsPath.size())));
      if (found != documents.end()) return FakeResponse::json(found->second);
    }
    return FakeResponse::text("not found", 404);
  });
  const std::size_t steps = script.value().steps.size();
  quorvel::fakes::FakeTokenStream stream;
  stream.set_script(std::move(script).value());

  std::cout << "STREAM " << stream.url() << "\n" << "IPFS " << gateway.url(kIpfsPath) << std::endl;
  // Lets a test wait for the whole session instead of guessing how long it takes.
  std::jthread played([&stream, steps](const std::stop_token& stop) {
    const auto whole = [steps](const auto& records) { return !records.empty() && records.front().steps_sent >= steps; };
    while (!stop.stop_requested()) {
      if (stream.wait_until(whole, std::chrono::milliseconds(200))) {
        std::cout << "PLAYED" << std::endl;
        return;
      }
    }
  });
  for (std::string line; std::getline(std::cin, line);) {
  }
  return 0;
}
