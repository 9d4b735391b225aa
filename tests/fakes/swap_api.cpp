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
  const char* path_2026;  // the same call on the 2026 interface, if any
};

constexpr std::array<RoutePath, 5> kRoutes = {{{"GET", "/swap/v1/quote", nullptr},
                                               {"POST", "/swap/v1/swap", nullptr},
                                               {"GET", "/ultra/v1/order", "/swap/v2/order"},
                                               {"POST", "/ultra/v1/execute", "/swap/v2/execute"},
                                               {"GET", "/ultra/v1/search", "/tokens/v2/search"}}};

const RoutePath& path_of(SwapApi::Route route) { return kRoutes[static_cast<std::size_t>(route)]; }

constexpr const char* kWrappedSol = "So11111111111111111111111111111111111111112";
constexpr const char* kNewToken = "b8dLcukC7edhDQ7cn5d4gEYkbUrMWeWQLGsCmrG6pump";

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

SwapApi::SwapApi(SwapApiOptions options) : options_(std::move(options)), scripts_(std::make_shared<Scripts>()) {
  for (std::size_t i = 0; i < kRoutes.size(); ++i) {
    const Route route = static_cast<Route>(i);
    const auto answer = [scripts = scripts_, route, key = options_.required_key](const RecordedRequest& request) {
      if (key && request.header("x-api-key") != std::optional<std::string_view>(*key)) {
        return FakeResponse::json({{"code", 401}, {"message", "Unauthorized"}}, 401);
      }
      return scripts->next(route);
    };
    server_.on(kRoutes[i].method, kRoutes[i].path, answer);
    if (options_.forms_2026 && kRoutes[i].path_2026 != nullptr) {
      server_.on(kRoutes[i].method, kRoutes[i].path_2026, answer);
    }
  }
}

SwapApi::~SwapApi() = default;

std::string SwapApi::swap_v1_url() const { return server_.url("/swap/v1"); }

std::string SwapApi::ultra_url() const { return server_.url("/ultra/v1"); }

std::string SwapApi::swap_v2_url() const { return server_.url("/swap/v2"); }

void SwapApi::answer(Route route, FakeResponse response) { answer_in_turn(route, {std::move(response)}); }

void SwapApi::answer_in_turn(Route route, std::vector<FakeResponse> responses) {
  std::lock_guard lock(scripts_->mutex);
  scripts_->answers[route] = std::move(responses);
  scripts_->served[route] = 0;
}

std::vector<RecordedRequest> SwapApi::requests(Route route) const {
  std::vector<RecordedRequest> found = server_.requests(path_of(route).method, path_of(route).path);
  if (options_.forms_2026 && path_of(route).path_2026 != nullptr) {
    for (RecordedRequest& request : server_.requests(path_of(route).method, path_of(route).path_2026)) {
      found.push_back(std::move(request));
    }
  }
  return found;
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

nlohmann::json SwapApi::order_answer_2026(const solana::Pubkey& taker, const nlohmann::json& fields) {
  const std::string wallet = solana::to_base58(taker);
  nlohmann::json order{
      {"mode", "ultra"},
      {"inputMint", kWrappedSol},
      {"outputMint", kNewToken},
      {"inAmount", "50000000"},
      {"outAmount", "1512276605"},
      {"inUsdValue", 4.5685},
      {"outUsdValue", 4.5431},
      {"priceImpact", -0.556},
      {"swapUsdValue", 4.5685},
      {"otherAmountThreshold", "1436662775"},
      {"swapMode", "ExactIn"},
      {"slippageBps", 500},
      {"priceImpactPct", "-0.00556"},
      {"routePlan",
       {{{"swapInfo",
          {{"ammKey", "UxcJnTPkyRFA6CAFjF1YveCHK1ATbQgdM9mwZgikp4Wz"},
           {"label", "Pump.fun Amm"},
           {"inputMint", kWrappedSol},
           {"outputMint", kNewToken},
           {"inAmount", "49750000"},
           {"outAmount", "1512276605"}}},
         {"percent", 100},
         {"bps", 10000},
         {"usdValue", 4.5457}}}},
      {"feeMint", kWrappedSol},
      {"feeBps", 50},
      {"platformFee", {{"amount", "250000"}, {"feeBps", 50}, {"feeMint", kWrappedSol}}},
      {"signatureFeeLamports", 5000},
      {"signatureFeePayer", wallet},
      {"prioritizationFeeLamports", 124817},
      {"prioritizationFeePayer", wallet},
      {"rentFeeLamports", 2074080},
      {"rentFeePayer", wallet},
      {"swapType", "aggregator"},
      {"router", "metis"},
      {"transaction", unsigned_transaction(taker)},
      {"lastValidBlockHeight", "444021871"},
      {"gasless", false},
      {"requestId", "019b1f6e-4c2a-7d31-9e0b-5a7c1d22f3e4"},
      {"totalTime", 412},
      {"taker", wallet}};
  order.update(fields);
  return order;
}

nlohmann::json SwapApi::quote_answer_2026(const std::string& input_mint, const std::string& output_mint,
                                          const std::string& in_amount, const std::string& out_amount) {
  return {{"inputMint", input_mint},
          {"inAmount", in_amount},
          {"outputMint", output_mint},
          {"outAmount", out_amount},
          {"otherAmountThreshold", out_amount},
          {"swapMode", "ExactIn"},
          {"slippageBps", 500},
          {"platformFee", nullptr},
          {"priceImpactPct", "0.00552"},
          {"routePlan",
           {{{"swapInfo",
              {{"ammKey", "UxcJnTPkyRFA6CAFjF1YveCHK1ATbQgdM9mwZgikp4Wz"},
               {"label", "Pump.fun Amm"},
               {"inputMint", input_mint},
               {"outputMint", output_mint},
               {"inAmount", in_amount},
               {"outAmount", out_amount}}},
             {"percent", 100},
             {"bps", nullptr}}}},
          {"contextSlot", 466512401},
          {"timeTaken", 0.0118},
          {"swapUsdValue", "4.5685"},
          {"mostReliableAmmsQuoteReport", {{"info", nlohmann::json::object()}}},
          {"useIncurredSlippageForQuoting", nullptr},
          {"otherRoutePlans", nullptr},
          {"loadedLongtailToken", true},
          {"instructionVersion", nullptr}};
}

nlohmann::json SwapApi::execute_success_2026(const std::string& signature, const std::string& paid,
                                             const std::string& routed_in, const std::string& routed_out,
                                             const std::string& got) {
  return {{"status", "Success"},
          {"signature", signature},
          {"slot", "466512412"},
          {"code", 0},
          {"totalInputAmount", paid},
          {"inputAmountResult", routed_in},
          {"outputAmountResult", routed_out},
          {"totalOutputAmount", got},
          {"swapEvents", nlohmann::json::array()}};
}

nlohmann::json SwapApi::execute_failure_2026(std::int64_t code, const std::string& error) {
  return {{"status", "Failed"}, {"code", code}, {"error", error}, {"slot", "0"}};
}

FakeResponse SwapApi::rate_limited_2026(std::int64_t reset_unix_seconds) {
  return FakeResponse::json({{"code", 429}, {"message", "[API Gateway] Too many requests"}}, 429)
      .with_header("x-ratelimit-remaining", "-1")
      .with_header("x-ratelimit-reset", std::to_string(reset_unix_seconds));
}

}  // namespace quorvel::fakes
