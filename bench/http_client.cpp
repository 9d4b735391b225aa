/*
 * Measures whole request and response round trips of the HTTP client. Each benchmark starts its
 * own fake server with one route and builds its request before the timed loop, so only the
 * exchanges are timed. An unexpected answer ends the benchmark with an error instead of a figure.
 */
#include "net/http_client.hpp"

#include <benchmark/benchmark.h>

#include "fakes/http_server.hpp"

namespace {

using quorvel::fakes::FakeResponse;
using quorvel::fakes::HttpServer;
using quorvel::net::HttpClient;
using quorvel::net::HttpRequest;

// Requests per second over a kept connection, GET and a JSON POST of the
// given size against the loopback fake.
void BM_HttpClientGet(benchmark::State& state) {
  HttpServer server;
  server.on("GET", "/ping", FakeResponse::text("pong"));
  HttpClient client;
  HttpRequest request = HttpRequest::get(server.url("/ping"));
  for (auto _ : state) {
    auto response = client.perform(request);
    if (!response.ok() || response->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
    benchmark::DoNotOptimize(response->body.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// Wall time is used because much of a round trip is spent waiting, which this thread's CPU time
// would miss.
BENCHMARK(BM_HttpClientGet)->UseRealTime();

void BM_HttpClientPostJson(benchmark::State& state) {
  HttpServer server;
  server.on("POST", "/rpc", [](const quorvel::fakes::RecordedRequest& r) { return FakeResponse::text(r.body); });
  HttpClient client;
  // The argument sizes the filler, not the body: 64 gives 35 + 64 + 3 = 102 bytes.
  std::string body = R"({"jsonrpc":"2.0","id":1,"params":[")" + std::string(static_cast<std::size_t>(state.range(0)), 'a') + "\"]}";
  HttpRequest request = HttpRequest::post_json(server.url("/rpc"), body);
  for (auto _ : state) {
    auto response = client.perform(request);
    if (!response.ok() || response->body.size() != body.size()) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  // Doubled because the server echoes the body; headers are not counted.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()) * 2);
}
BENCHMARK(BM_HttpClientPostJson)->Arg(64)->Arg(64 * 1024)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
