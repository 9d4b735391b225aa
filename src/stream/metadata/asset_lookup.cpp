/*
 * Looks up a token's name, symbol, image and links by sending one JSON-RPC request to up to two
 * configured endpoints in turn. The request text is built once, each endpoint's answer is parsed,
 * and fixed lists of key paths pick the fields out of it. Every failure on the way becomes an
 * empty result, which is what moves the lookup on to the second endpoint. The path lists and the
 * request's form are built on first use and then shared by all lookups.
 */
#include "stream/metadata/asset_lookup.hpp"

#include <nlohmann/json.hpp>

#include "config/env_store.hpp"
#include "net/http_client.hpp"
#include "stream/metadata/json_paths.hpp"
#include "utils/json/convert.hpp"
#include "utils/json/record.hpp"
#include "utils/text.hpp"

namespace quorvel::stream::metadata {
namespace {

namespace json = utils::json;

// Ties each JSON key to its struct member for the writer; a member added to JsonRpcRequest must be
// added here too to be sent.
const auto& request_form() {
  static const auto f = json::record<JsonRpcRequest>(
      "JsonRpcRequest", json::required("jsonrpc", &JsonRpcRequest::jsonrpc), json::required("id", &JsonRpcRequest::id),
      json::required("method", &JsonRpcRequest::method), json::required("params", &JsonRpcRequest::params));
  return f;
}

struct AssetPaths {
  std::vector<KeyPath> name, symbol, image, telegram, twitter, website;
};

// A function-local static is initialized once even when several threads call at the same time, and
// is only read afterwards.
const AssetPaths& asset_paths() {
  static const AssetPaths a = [] {
    // The same field may sit under "result", under "asset" or directly in the document, depending
    // on the answer's shape; the empty prefix stands for the top level.
    const std::vector<KeyPath> field_prefixes{{"result", "content", "metadata"}, {"result", "metadata"},
                                              {"result", "content"},             {"asset", "content", "metadata"},
                                              {"asset", "content"},              {"metadata"},
                                              {}};
    // Links have no empty prefix, unlike the fields above: a "twitter" key at the top level of the
    // answer is not looked for.
    const std::vector<KeyPath> link_prefixes{{"result", "content", "metadata"}, {"result", "metadata"},
                                             {"result", "content", "links"},    {"asset", "content", "metadata"},
                                             {"asset", "content", "links"},     {"metadata"}};
    AssetPaths p;
    p.name = ending_in(field_prefixes, "name");
    p.symbol = ending_in(field_prefixes, "symbol");
    // Images have a list of their own, with the "links" objects ahead of the metadata ones.
    p.image = ending_in({{"result", "content", "links"},
                         {"result", "content", "metadata"},
                         {"result", "metadata"},
                         {"asset", "content", "links"},
                         {"asset", "content", "metadata"},
                         {"metadata"},
                         {}},
                        "image");
    p.telegram = ending_in(link_prefixes, "telegram");
    p.twitter = ending_in(link_prefixes, "twitter");
    p.website = ending_in(link_prefixes, "website");
    return p;
  }();
  return a;
}

// An endpoint's value as set, when it is set, valid UTF-8 and not blank.
std::optional<std::string> endpoint(std::string_view name) {
  auto value = config::EnvStore::get(name);
  if (!value || !utils::is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// The client is held by reference across the suspension, so the caller must keep it alive until
// this task ends; url and body are owned by the coroutine.
runtime::Task<std::optional<AssetMetadata>> ask(const net::HttpClient& client, std::string url, std::string body) {
  // A blank address costs no request and counts as a failed provider. The trimming is for this
  // test only; the address is sent as it was set.
  if (utils::trim(url).empty()) co_return std::nullopt;
  auto sent = co_await client.send(net::HttpRequest::post_json(std::move(url), std::move(body)));
  // A body cut short is refused even with a success status, so a partial document never reaches
  // the parser.
  if (!sent.ok() || !sent->success() || !sent->body_complete()) co_return std::nullopt;
  auto answer = parse_json_value(sent->body);
  if (!answer) co_return std::nullopt;
  co_return extract_asset_metadata(*answer);
}

}  // namespace

void write_json(json::Writer& w, const JsonRpcRequest& request) { request_form().write(w, request); }

JsonRpcRequest build_get_asset_request(std::string_view mint) {
  return JsonRpcRequest{"2.0", "1", "getAsset", {std::string(mint)}};
}

std::string json_rpc_request_text(const JsonRpcRequest& request) { return json::to_text(request); }

std::optional<AssetMetadata> extract_asset_metadata(const nlohmann::json& answer) {
  const AssetPaths& p = asset_paths();
  AssetMetadata out;
  out.name = first_text(answer, p.name);
  out.symbol = first_text(answer, p.symbol);
  out.image = first_text(answer, p.image);
  // Links alone do not make a result: returning empty here lets the next endpoint be asked.
  if (!out.name && !out.symbol && !out.image) return std::nullopt;
  out.telegram = first_text(answer, p.telegram);
  out.twitter = first_text(answer, p.twitter);
  out.website = first_text(answer, p.website);
  return out;
}

runtime::Task<std::optional<AssetMetadata>> fetch_asset_metadata(std::string mint, std::chrono::milliseconds timeout) {
  auto first = endpoint(kFirstAssetEndpoint);
  if (!first) co_return std::nullopt;
  // Read before the first request goes out, so a change of the environment during that wait does
  // not affect this lookup.
  auto second = endpoint(kSecondAssetEndpoint);

  net::HttpClientOptions options;
  // The limit holds for each request, so with the default of 10 s two hung providers can keep one
  // lookup for about 20 s.
  options.timeout = timeout;
  options.connect_timeout = timeout;
  const net::HttpClient client(std::move(options));
  const std::string body = json_rpc_request_text(build_get_asset_request(mint));

  auto found = co_await ask(client, std::move(*first), body);
  // The first answer with a name, symbol or image wins whole; fields it lacks are not filled in
  // from the second endpoint.
  if (found || !second) co_return found;
  co_return co_await ask(client, std::move(*second), body);
}

}  // namespace quorvel::stream::metadata
