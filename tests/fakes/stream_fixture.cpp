#include "fakes/stream_fixture.hpp"

#include <algorithm>
#include <random>

#include <nlohmann/json.hpp>

namespace quorvel::fakes {
namespace {

constexpr char kBase58[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr const char* kWords[] = {"Moon", "Cat", "Pepe", "Rocket", "Frog", "Doge", "Sun", "Wif", "Bonk", "Turbo",
                                  "Based", "Chad", "Giga", "Sol", "Pump", "Meme", "Ape", "Fren", "Wagmi", "Hodl"};
constexpr const char* kExtensions[] = {"transferHook", "permanentDelegate", "transferFeeConfig", "nonTransferable"};

class Generator {
 public:
  explicit Generator(const StreamFixtureOptions& options)
      : options_(options), random_(options.seed), filler_random_(options.seed ^ 0x9e3779b9u) {}

  StreamFixture run() {
    StreamFixture fixture;
    std::vector<std::size_t> live;  // tokens that have been created
    std::size_t trades_left = options_.trades;
    std::int64_t time_ms = options_.start_seconds * 1000;
    std::int64_t slot = 250'000'000;
    for (std::size_t i = 0; i < options_.tokens; ++i) {
      FixtureToken token = make_token(i, slot);
      slot += 1 + uniform(0, 3);
      time_ms += uniform(200, 1500);
      // Each draw is named first: the order of a call's arguments is
      // unspecified, and the committed fixtures depend on the draw order.
      const std::size_t delay = uniform(50, 400);
      emit(fixture, creation(token, time_ms), delay);
      fixture.tokens.push_back(token);
      live.push_back(i);
      for (std::size_t b = 0; b < options_.bundle_buys && trades_left > 0; ++b, --trades_left) {
        trade(fixture, fixture.tokens.back(), "buy", token.slot, time_ms, random_address(), 0);
      }
      const std::size_t tokens_left = options_.tokens - i;
      std::size_t burst = std::min(trades_left, trades_left / tokens_left + uniform(0, 3));
      if (i + 1 == options_.tokens) burst = trades_left;
      for (; burst > 0; --burst, --trades_left) {
        FixtureToken& target = fixture.tokens[live[uniform(0, live.size() - 1)]];
        time_ms += uniform(0, 40);
        const bool by_creator = uniform(0, 19) == 0;
        const std::string kind = uniform(0, 2) == 0 ? "sell" : "buy";
        const std::size_t delay = uniform(0, 3) == 0 ? uniform(1, 30) : 0;
        const std::string trader = by_creator ? target.creator : random_address();
        const std::size_t trade_slot = slot + uniform(0, 40);
        trade(fixture, target, kind, trade_slot, time_ms, trader, delay);
      }
    }
    return fixture;
  }

 private:
  std::size_t uniform(std::size_t low, std::size_t high) {
    return std::uniform_int_distribution<std::size_t>(low, high)(random_);
  }
  bool chance(double share) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < share; }

  std::string random_text(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(kBase58[uniform(0, sizeof kBase58 - 2)]);
    return out;
  }
  std::string random_address() { return random_text(44); }

  FixtureToken make_token(std::size_t index, std::int64_t slot) {
    FixtureToken token;
    token.mint = random_text(40) + "pump";
    const std::string word = kWords[uniform(0, std::size(kWords) - 1)];
    token.name = word + " " + std::to_string(index);
    token.symbol = word.substr(0, 3) + std::to_string(index);
    token.creator = random_address();
    token.slot = slot;
    token.rejected = chance(options_.authority_share + options_.extension_share);
    token.named = !chance(options_.unnamed_share);
    if (!token.named) token.symbol = "???";
    return token;
  }

  nlohmann::json creation(const FixtureToken& token, std::int64_t time_ms) {
    const double initial_buy = 1e6 * static_cast<double>(uniform(5, 80));
    nlohmann::json message = {
        {"signature", random_text(88)},
        {"mint", token.mint},
        {"traderPublicKey", token.creator},
        {"txType", "create"},
        {"initialBuy", initial_buy},
        {"solAmount", initial_buy * 3e-8},
        {"bondingCurveKey", random_address()},
        {"vTokensInBondingCurve", 1.073e9 - initial_buy},
        {"vSolInBondingCurve", 30.0 + initial_buy * 3e-8},
        {"marketCapSol", 28.0 + static_cast<double>(uniform(0, 400)) / 100.0},
        {"price", 2.8e-8},
        {"supply", 1e9},
        {"name", token.name},
        {"symbol", token.symbol},
        {"uri", "https://ipfs.example.invalid/ipfs/" + random_text(46)},
        {"pool", "pump"},
        {"slot", token.slot},
        {"timestamp", time_ms / 1000},
        {"mayhemMode", false},
        {"mintAuthority", nullptr},
        {"freezeAuthority", nullptr},
    };
    if (token.rejected) {
      switch (uniform(0, 2)) {
        case 0: message["mintAuthority"] = random_address(); break;
        case 1: message["freezeAuthority"] = random_address(); break;
        default: message["tokenExtensions"] = {"metadataPointer", kExtensions[uniform(0, std::size(kExtensions) - 1)]};
      }
    }
    return message;
  }

  void trade(StreamFixture& fixture, const FixtureToken& token, const std::string& kind, std::int64_t block,
             std::int64_t time_ms, const std::string& trader, std::size_t pause_ms) {
    const double sol = static_cast<double>(uniform(1, 5000)) / 1000.0;
    const double price = 2.8e-8 * (1.0 + static_cast<double>(uniform(0, 2000)) / 100.0);
    const std::string signature = random_text(88);
    nlohmann::json message = {
        {"signature", signature},
        {"mint", token.mint},
        {"traderPublicKey", trader},
        {"txType", kind},
        {"tokenAmount", sol / price},
        {"solAmount", sol},
        {"vTokensInBondingCurve", 8e8},
        {"vSolInBondingCurve", 40.0},
        {"marketCapSol", price * 1e9},
        {"price", price},
        {"pool", "pump"},
        {"block", block},
        {"timestamp", time_ms},
    };
    emit(fixture, message, pause_ms);
    if (!token.rejected && token.named) fixture.stored_signatures.push_back(signature);
  }

  void emit(StreamFixture& fixture, const nlohmann::json& message, std::size_t pause_ms) {
    nlohmann::json line = {{"message", in_shape(message, options_.shape)}};
    if (pause_ms > 0) line["after_ms"] = pause_ms;
    fixture.lines.push_back(line.dump());
    emit_fillers(fixture, message.value("timestamp", std::int64_t{0}));
  }

  // Enough fillers after each frame that they make up their shares of the whole.
  void emit_fillers(StreamFixture& fixture, std::int64_t time) {
    const double fillers = options_.transfer_share + options_.other_venue_share;
    if (fillers <= 0.0 || fillers >= 1.0) return;
    fillers_owed_ += fillers / (1.0 - fillers);
    for (; fillers_owed_ >= 1.0; fillers_owed_ -= 1.0) {
      const bool transfer =
          std::uniform_real_distribution<double>(0.0, fillers)(filler_random_) < options_.transfer_share;
      const std::string signature = filler_text(88);
      const nlohmann::json frame =
          transfer ? transfer_frame(signature, filler_text(44), filler_text(44), time, options_.shape)
                   : other_venue_buy(signature, filler_text(40) + "bonk", filler_text(44), time, options_.shape);
      fixture.lines.push_back(nlohmann::json{{"message", frame}}.dump());
    }
  }
  std::string filler_text(std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
      out.push_back(kBase58[std::uniform_int_distribution<std::size_t>(0, sizeof kBase58 - 2)(filler_random_)]);
    }
    return out;
  }

  StreamFixtureOptions options_;
  std::mt19937 random_;
  std::mt19937 filler_random_;
  double fillers_owed_ = 0.0;
};

}  // namespace

std::string StreamFixture::jsonl() const {
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

StreamScript StreamFixture::script() const {
  auto parsed = parse_stream_script(jsonl());
  return parsed.ok() ? std::move(parsed).value() : StreamScript{};
}

StreamFixture generate_stream_fixture(const StreamFixtureOptions& options) { return Generator(options).run(); }

StreamFixtureOptions small_session_options() {
  StreamFixtureOptions options;
  options.tokens = 12;
  options.trades = 300;
  options.seed = 3;
  options.authority_share = 0.15;
  options.extension_share = 0.1;
  options.unnamed_share = 0.1;
  return options;
}

}  // namespace quorvel::fakes
