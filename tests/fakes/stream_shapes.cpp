#include "fakes/stream_shapes.hpp"

namespace quorvel::fakes {
namespace {

using nlohmann::json;

void rename(json& frame, const char* from, const char* to) {
  if (!frame.contains(from)) return;
  frame[to] = std::move(frame[from]);
  frame.erase(from);
}

}  // namespace

json in_current_shape(const json& documented) {
  json frame = documented;
  rename(frame, "txType", "action");
  rename(frame, "traderPublicKey", "txSigner");
  rename(frame, "solAmount", "quoteAmount");
  rename(frame, "vSolInBondingCurve", "vQuoteInBondingCurve");
  rename(frame, "bondingCurveKey", "poolId");
  rename(frame, "slot", "block");
  frame["quoteMint"] = kWrappedSol;
  if (frame.contains("marketCapSol")) frame["marketCapQuote"] = frame["marketCapSol"];
  if (frame.contains("price")) frame["priceSol"] = frame["price"];
  if (auto time = frame.find("timestamp"); time != frame.end() && time->is_number_integer() &&
                                           time->get<std::int64_t>() < 1'000'000'000'000) {
    *time = time->get<std::int64_t>() * 1000;
  }
  json extensions = json::object();
  if (auto names = frame.find("tokenExtensions"); names != frame.end() && names->is_array()) {
    for (const json& name : *names) extensions[name.get<std::string>()] = json::object();
  }
  frame["tokenExtensions"] = std::move(extensions);
  if (auto wallet = frame.find("txSigner"); wallet != frame.end() && wallet->is_string()) {
    const std::string signer = *wallet;
    frame["tradersInvolved"] = {{signer, json::object()}};
    json balances = {{"sol", 1.5}};
    if (frame.contains("mint") && frame.contains("tokenAmount")) balances[frame["mint"].get<std::string>()] = frame["tokenAmount"];
    frame["postBalances"] = {{signer, std::move(balances)}};
  }
  return frame;
}

json in_shape(const json& documented, StreamShape shape) {
  return shape == StreamShape::Current ? in_current_shape(documented) : documented;
}

json transfer_frame(const std::string& signature, const std::string& from, const std::string& to, std::int64_t time_ms,
                    StreamShape shape) {
  json frame = {{"signature", signature},
                {"txType", "transfer"},
                {"traderPublicKey", from},
                {"transfers",
                 {{{"from", from}, {"to", to}, {"amount", 0.5}, {"isSolana", true},
                   {"mint", "So11111111111111111111111111111111111111111"}}}},
                {"type", "transfer"},
                {"block", 466512365},
                {"timestamp", time_ms}};
  json shaped = in_shape(frame, shape);
  shaped.erase("quoteMint");
  shaped.erase("tokenExtensions");
  return shaped;
}

json other_venue_buy(const std::string& signature, const std::string& mint, const std::string& trader,
                     std::int64_t time_ms, StreamShape shape) {
  json frame = {{"signature", signature},
                {"txType", "buy"},
                {"mint", mint},
                {"traderPublicKey", trader},
                {"tokenAmount", 3211990.551123},
                {"solAmount", 0.15},
                {"tokensInPool", 771220045.1},
                {"solInPool", 9.81},
                {"vTokensInBondingCurve", 1001552341.3},
                {"vSolInBondingCurve", 39.744},
                {"price", 3.968e-8},
                {"marketCapSol", 39.68},
                {"poolFeeRate", 0.0125},
                {"pool", "raydium-launchpad"},
                {"platform", "bonk"},
                {"mintAuthority", nullptr},
                {"freezeAuthority", nullptr},
                {"tokenProgram", "spl-token"},
                {"block", 466512366},
                {"timestamp", time_ms}};
  json shaped = in_shape(frame, shape);
  if (shape == StreamShape::Current) rename(shaped, "solInPool", "quoteInPool");
  return shaped;
}

}  // namespace quorvel::fakes
