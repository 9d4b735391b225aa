/*
 * Runs a MetadataFetcher against local HTTP fakes for the metadata tests. The constructor points
 * the first asset endpoint at the rpc server and fills a setup whose gateways, clone filter and
 * clock belong to the fixture; the fetcher is built from that setup on first use. A test scripts
 * the answers, runs a fetch to its end, then looks at the store, the filter, the request counts or
 * the captured log.
 */
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "config/env_store.hpp"
#include "fakes/fake_metadata_store.hpp"
#include "fakes/http_server.hpp"
#include "runtime/runtime.hpp"
#include "stream/anti_clone/filter.hpp"
#include "stream/metadata/metadata_fetch.hpp"
#include "support/log_capture.hpp"

namespace quorvel::stream::metadata {

// Ends in 123 ms, so a time cut to whole seconds (1700000000000) would differ from it.
inline constexpr std::int64_t kNowMs = 1'700'000'000'123;

// A metadata fetcher wired to loopback fakes: two IPFS gateways, a web
// server for direct metadata addresses and the first asset endpoint, plus an
// in-memory metadata table, a fresh clone filter and a clock the test sets.
class MetadataServicesTest : public ::testing::Test {
 protected:
  MetadataServicesTest() {
    // The first four characters pick the gateway: "/g1/ipfs/QmCid" gives "/g1/", the key that
    // gateways_answer writes.
    gateways_.otherwise([this](const fakes::RecordedRequest& r) { return scripted(gateway_answers_, r.path.substr(0, 4)); });
    config::EnvStore::remove(kSecondAssetEndpoint);
    EXPECT_TRUE(config::EnvStore::set(kFirstAssetEndpoint, rpc_.url("/helius?api-key=SECRET-KEY")).ok());
    // Until a test calls helius_answers, the asset lookup gets a JSON-RPC error and so no names.
    rpc_.on("POST", "/helius", fakes::FakeResponse::json({{"error", {{"code", -32000}}}}));
    setup_.filter = filter_;
    setup_.ipfs_gateways = {gateways_.url("/g1/ipfs/"), gateways_.url("/g2/ipfs/")};
    setup_.gateway_timeout = std::chrono::seconds(2);
    setup_.asset_lookup_timeout = std::chrono::seconds(2);
    setup_.now_ms = [this] { return now_ms_.load(); };
    setup_.allow_loopback_uris = true;
  }
  ~MetadataServicesTest() override {
    config::EnvStore::remove(kFirstAssetEndpoint);
    config::EnvStore::remove(kSecondAssetEndpoint);
  }

  // Built on the first call from setup_ as it stands then, so a test must adjust setup_ before
  // that.
  MetadataFetcher& fetcher() {
    if (!fetcher_) fetcher_ = std::make_unique<MetadataFetcher>(setup_);
    return *fetcher_;
  }

  // Both gateways answer `r` (by gateway number, 1 or 2, when given).
  void gateways_answer(fakes::FakeResponse r, int gateway = 0) {
    std::lock_guard lock(mutex_);
    // The default 0 passes both conditions and sets both gateways; 1 sets just "/g1/" and 2 just
    // "/g2/".
    if (gateway != 2) gateway_answers_["/g1/"] = r;
    if (gateway != 1) gateway_answers_["/g2/"] = r;
  }
  void helius_answers(const nlohmann::json& result) { rpc_.on("POST", "/helius", fakes::FakeResponse::json(result)); }
  // A missing value leaves its key out instead of writing null: with no image, the answer has no
  // "links" object.
  void helius_names(std::optional<std::string> name, std::optional<std::string> symbol,
                    std::optional<std::string> image = std::nullopt) {
    nlohmann::json metadata = nlohmann::json::object();
    if (name) metadata["name"] = *name;
    if (symbol) metadata["symbol"] = *symbol;
    nlohmann::json content = {{"metadata", metadata}};
    if (image) content["links"] = {{"image", *image}};
    helius_answers({{"jsonrpc", "2.0"}, {"id", "1"}, {"result", {{"content", content}}}});
  }

  void fetch(const std::string& mint, const std::string& uri, TokenCreationValues values = {}) {
    runtime::block_on(fetcher().fetch_token_metadata(store_, mint, uri, 5, std::move(values)));
  }

  // "LEVEL message" of every line logged under `target`.
  std::vector<std::string> messages(std::string_view target = "quorvel_v2_lib::metadata") const {
    std::vector<std::string> out;
    for (const std::string& line : log_.lines()) {
      const auto close = line.find("] ");
      const std::string head = line.substr(0, close);
      // The leading space makes the whole target match, not just the tail of a longer one. A line
      // without "] " is skipped. Since the first "] " splits the line, a tag such as "[METADATA] "
      // stays in the message.
      if (close == std::string::npos || !head.ends_with(" " + std::string(target))) continue;
      std::istringstream fields(head);
      std::string stamp, level;
      fields >> stamp >> level;
      out.push_back(level + " " + line.substr(close + 2));
    }
    return out;
  }

  bool original_exists(const std::string& name, const std::string& symbol) {
    return runtime::block_on(filter_->original_of(stream::anti_clone::CloneKey{name, symbol})).has_value();
  }

  runtime::ScopedRuntime runtime_;
  quorvel::testing::LogCapture log_;
  std::atomic<std::int64_t> now_ms_{kNowMs};
  std::shared_ptr<stream::anti_clone::AntiCloneFilter> filter_ = std::make_shared<stream::anti_clone::AntiCloneFilter>();
  std::shared_ptr<fakes::FakeMetadataStore> store_ = std::make_shared<fakes::FakeMetadataStore>();
  MetadataFetcherSetup setup_;
  // Guards gateway_answers_, which the test writes while the gateway server reads it through
  // scripted. Both are declared before the servers and so outlive them.
  std::mutex mutex_;
  std::map<std::string, fakes::FakeResponse> gateway_answers_;
  fakes::HttpServer gateways_;
  fakes::HttpServer web_;
  fakes::HttpServer rpc_;
  // Declared last, so it is destroyed first, while the servers, filter and runtime still exist.
  std::unique_ptr<MetadataFetcher> fetcher_;

 private:
  fakes::FakeResponse scripted(const std::map<std::string, fakes::FakeResponse>& answers, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = answers.find(key);
    return it == answers.end() ? fakes::FakeResponse::text("", 404) : it->second;
  }
};

}  // namespace quorvel::stream::metadata
