#include "fakes/swap_api.hpp"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "solana/base64.hpp"
#include "solana/pubkey.hpp"
#include "solana/transaction.hpp"

namespace quorvel::fakes {
namespace {

struct RoutePath {
  const char* method;
  const char* path;
};

constexpr std::array<RoutePath, 5> kRoutes = {{{"GET", "/swap/v1/quote"},
                                               {"POST", "/swap/v1/swap"},
                                               {"GET", "/ultra/v1/order"},
                                               {"POST", "/ultra/v1/execute"},
                                               {"GET", "/ultra/v1/search"}}};

const RoutePath& path_of(SwapApi::Route route) { return kRoutes[static_cast<std::size_t>(route)]; }

solana::Pubkey filled(std::uint8_t byte) {
  solana::Pubkey key{};
  key.fill(byte);
  return key;
}

}  // namespace

struct SwapApi::Scripts {
  std::mutex mutex;
  std::map<Route, std::vector<FakeResponse>> answers;
  std::map<Route, std::size_t> served;

  FakeResponse next(Route route) {
    std::lock_guard lock(mutex);
    const auto found = answers.find(route);
    if (found == answers.end() || found->second.empty()) return FakeResponse::text("no script for this route", 404);
    std::size_t& index = served[route];
    const FakeResponse& response = found->second[std::min(index, found->second.size() - 1)];
    ++index;
    return response;
  }
};

SwapApi::SwapApi() : scripts_(std::make_shared<Scripts>()) {
  for (std::size_t i = 0; i < kRoutes.size(); ++i) {
    const Route route = static_cast<Route>(i);
    server_.on(kRoutes[i].method, kRoutes[i].path,
               [scripts = scripts_, route](const RecordedRequest&) { return scripts->next(route); });
  }
}

SwapApi::~SwapApi() = default;

std::string SwapApi::swap_v1_url() const { return server_.url("/swap/v1"); }

std::string SwapApi::ultra_url() const { return server_.url("/ultra/v1"); }

void SwapApi::answer(Route route, FakeResponse response) { answer_in_turn(route, {std::move(response)}); }

void SwapApi::answer_in_turn(Route route, std::vector<FakeResponse> responses) {
  std::lock_guard lock(scripts_->mutex);
  scripts_->answers[route] = std::move(responses);
  scripts_->served[route] = 0;
}

std::vector<RecordedRequest> SwapApi::requests(Route route) const {
  return server_.requests(path_of(route).method, path_of(route).path);
}

std::size_t SwapApi::request_count() const { return server_.request_count(); }

void SwapApi::clear_requests() { server_.clear_requests(); }

bool SwapApi::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  return server_.wait_for_requests(count, timeout);
}

std::string SwapApi::executed_signature() const {
  const std::vector<RecordedRequest> executed = requests(Route::Execute);
  if (executed.empty()) return "";
  const nlohmann::json body = nlohmann::json::parse(executed.back().body, nullptr, false);
  if (!body.is_object()) return "";
  const auto carried = body.find("signedTransaction");
  if (carried == body.end() || !carried->is_string()) return "";
  const auto wire = solana::base64_decode(carried->get<std::string>());
  if (!wire.ok()) return "";
  const auto transaction = solana::deserialize_transaction(*wire);
  if (!transaction.ok() || transaction->signatures.empty()) return "";
  return solana::to_base58(transaction->signatures[0]);
}

std::string SwapApi::unsigned_transaction(const solana::Pubkey& taker, std::uint8_t required_signatures) {
  solana::Message message;
  message.version = solana::MessageVersion::V0;
  message.header = {required_signatures, 0, 1};
  message.account_keys = {taker};
  for (std::uint8_t i = 1; i < required_signatures; ++i) message.account_keys.push_back(filled(0x40 + i));
  message.account_keys.push_back(filled(0x06));  // the program
  message.recent_blockhash = filled(0x77);
  const auto program = static_cast<std::uint8_t>(message.account_keys.size() - 1);
  const auto loaded = static_cast<std::uint8_t>(message.account_keys.size());
  message.instructions = {{program, {0, loaded}, {0x02, 0x40, 0x42, 0x0f, 0x00}}};
  message.address_table_lookups = {{filled(0x33), {5}, {}}};
  solana::VersionedTransaction transaction;
  transaction.signatures.assign(required_signatures, solana::Signature{});
  transaction.message = std::move(message);
  return solana::base64_encode(solana::serialize_transaction(transaction).value());
}

nlohmann::json SwapApi::order_answer(const solana::Pubkey& taker, const nlohmann::json& fields) {
  nlohmann::json order{{"mode", "ultra"},
                       {"inputMint", "So11111111111111111111111111111111111111112"},
                       {"outputMint", "EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v"},
                       {"inAmount", "100000000"},
                       {"outAmount", "2500000000"},
                       {"otherAmountThreshold", "2487500000"},
                       {"swapMode", "ExactIn"},
                       {"slippageBps", 50},
                       {"priceImpact", -0.12},
                       {"feeBps", 10},
                       {"feeMint", "So11111111111111111111111111111111111111112"},
                       {"transaction", unsigned_transaction(taker)},
                       {"gasless", false},
                       {"requestId", "req-0001"}};
  order.update(fields);
  return order;
}

}  // namespace quorvel::fakes
