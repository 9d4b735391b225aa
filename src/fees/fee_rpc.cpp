/*
 * Builds JSON-RPC 2.0 request bodies, renders them for logs and posts them with a timeout set per
 * call.
 */
#include "fees/fee_rpc.hpp"

namespace quorvel::fees::fee_rpc {

using nlohmann::json;

json call_body(const char* id, const char* method, json params) {
  return {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

std::string pretty(const json& body) {
  try {
    return body.dump(2);
  } catch (const json::exception&) {
    return "{}";
  }
}

runtime::Task<runtime::Result<net::HttpResponse>> post(net::HttpClient client, std::string url, json body,
                                              std::chrono::milliseconds timeout) {
  // Without the replace handler, dump would throw on invalid UTF-8, the case pretty catches.
  // Client, URL and body are taken by value, so the suspended coroutine owns them.
  net::HttpRequest request =
      net::HttpRequest::post_json(std::move(url), body.dump(-1, ' ', false, json::error_handler_t::replace));
  request.timeout = timeout;
  co_return co_await client.send(std::move(request));
}

}  // namespace quorvel::fees::fee_rpc
