/*
 * Maps the quote types to and from JSON through one form per type, which names each member's key
 * and whether it must be present. The read_json and write_json overloads pass the work to these
 * forms. JupiterQuote's conversions rest on the same quote form in both directions, so a member
 * added to the struct but not to the form would be neither read nor sent back in a swap build.
 */
#include "swap/jupiter/quote.hpp"

#include <exception>

#include <nlohmann/json.hpp>

#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"

namespace quorvel::swap::jupiter {
namespace {

namespace json = utils::json;

// The static form is built on the first call and shared by later ones; the language makes that
// first construction safe across threads.
const auto& platform_fee_form() {
  using F = PlatformFee;
  static const auto form =
      json::record<F>("PlatformFee", json::required("amount", &F::amount), json::required("feeBps", &F::feeBps));
  return form;
}

// The two fee members are "omitted" ones: when absent their keys are left out on writing, whereas
// the quote's "optional" members are written as null.
const auto& swap_info_form() {
  using S = SwapInfo;
  static const auto form = json::record<S>(
      "SwapInfo", json::required("ammKey", &S::ammKey), json::required("label", &S::label),
      json::required("inputMint", &S::inputMint), json::required("outputMint", &S::outputMint),
      json::required("inAmount", &S::inAmount), json::required("outAmount", &S::outAmount),
      json::omitted("feeAmount", &S::feeAmount), json::omitted("feeMint", &S::feeMint));
  return form;
}

const auto& route_plan_form() {
  using R = RoutePlan;
  static const auto form =
      json::record<R>("RoutePlan", json::required("swapInfo", &R::swapInfo), json::required("percent", &R::percent));
  return form;
}

// The order of entries matters: it is the order of the values when a quote comes as an array, and
// of the members in the indented text.
const auto& quote_form() {
  using Q = JupiterQuote;
  static const auto form = json::record<Q>(
      "JupiterQuote", json::required("inputMint", &Q::inputMint), json::required("inAmount", &Q::inAmount),
      json::required("outputMint", &Q::outputMint), json::required("outAmount", &Q::outAmount),
      json::required("otherAmountThreshold", &Q::otherAmountThreshold), json::required("swapMode", &Q::swapMode),
      json::required("slippageBps", &Q::slippageBps), json::optional("platformFee", &Q::platformFee),
      json::required("priceImpactPct", &Q::priceImpactPct), json::required("routePlan", &Q::routePlan),
      json::optional("contextSlot", &Q::contextSlot), json::optional("timeTaken", &Q::timeTaken));
  return form;
}

}  // namespace

runtime::Status read_json(json::Reader& r, PlatformFee& out) { return platform_fee_form().read(r, out); }
runtime::Status read_json(json::Reader& r, SwapInfo& out) { return swap_info_form().read(r, out); }
runtime::Status read_json(json::Reader& r, RoutePlan& out) { return route_plan_form().read(r, out); }
runtime::Status read_json(json::Reader& r, JupiterQuote& out) { return quote_form().read(r, out); }
void write_json(json::Writer& w, const PlatformFee& in) { platform_fee_form().write(w, in); }
void write_json(json::Writer& w, const SwapInfo& in) { swap_info_form().write(w, in); }
void write_json(json::Writer& w, const RoutePlan& in) { route_plan_form().write(w, in); }
void write_json(json::Writer& w, const JupiterQuote& in) { quote_form().write(w, in); }

// Found by argument lookup before the toolkit's list reader, so the route
// list is read through RoutePlan::deserialize_list.
runtime::Status read_json(json::Reader& r, std::vector<RoutePlan>& out) {
  // enter takes the "[" and leave the "]". The list reader between them stops in front of the "]"
  // without taking it, so the three steps must stay together.
  if (r.peek().kind != json::Token::Kind::BeginArray) return r.unexpected("a sequence");
  if (runtime::Status s = r.enter(); !s.ok()) return s;
  if (runtime::Status s = RoutePlan::deserialize_list(r, out); !s.ok()) return s;
  r.leave();
  return {};
}

// Elements gather in a local list that replaces the output only at the end, so after an error the
// caller's list is as it was. An array with no elements gives an empty list.
runtime::Status RoutePlan::deserialize_list(json::Reader& r, std::vector<RoutePlan>& out) {
  std::vector<RoutePlan> plans;
  while (r.peek().kind != json::Token::Kind::EndArray) {
    RoutePlan plan;
    if (runtime::Status s = read_json(r, plan); !s.ok()) return s;
    plans.push_back(std::move(plan));
  }
  out = std::move(plans);
  return {};
}

runtime::Result<JupiterQuote> JupiterQuote::deserialize(std::string_view body) { return json::from_text<JupiterQuote>(body); }

runtime::Result<nlohmann::json> JupiterQuote::serialize() const { return json::to_value(*this); }

runtime::Result<std::string> JupiterQuote::to_pretty_json() const {
  try {
    // The text is parsed again as ordered_json because that type keeps members in their written
    // order, where plain nlohmann::json would sort the keys and put contextSlot ahead of
    // inputMint.
    return nlohmann::ordered_json::parse(json::to_text(*this)).dump(2);
  } catch (const std::exception& e) {
    return runtime::make_error(e.what());
  }
}

}  // namespace quorvel::swap::jupiter
