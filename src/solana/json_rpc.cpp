/*
 * Builds a JSON-RPC request, posts it and sorts the outcome into one reply. Sending, reading the
 * body text and parsing it follow in turn, and the first to fail ends the call with its kind of
 * failure. A JSON-RPC error object still counts as ok, since parsing is the last test.
 */
#include "solana/json_rpc.hpp"

#include <fmt/format.h>

#include "net/http_message.hpp"
#include "utils/json/convert.hpp"

namespace quorvel::solana {

nlohmann::json json_rpc_body(std::string_view method, nlohmann::json params) {
  return {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", std::move(params)}};
}

namespace {

RpcReply failed(RpcReply::Failure failure, std::string error, int status = 0) {
  RpcReply reply;
  reply.failure = failure;
  reply.error = std::move(error);
  reply.status = status;
  return reply;
}

}  // namespace

// The parameters are taken by value because a coroutine keeps them in its frame; references could
// dangle once it suspends.
runtime::Task<RpcReply> json_rpc_call(net::HttpClient client, std::string url, std::string method,
                                      nlohmann::json params, std::chrono::milliseconds timeout) {
  net::HttpRequest request = net::HttpRequest::post_json(std::move(url), json_rpc_body(method, std::move(params)).dump());
  request.timeout = timeout;
  const runtime::Result<net::HttpResponse> response = co_await client.send(std::move(request));
  if (!response.ok()) co_return failed(RpcReply::Failure::Transport, response.error());
  const runtime::Result<std::string> body = response->text();
  // A response did arrive, so its status is kept even though the body is unusable.
  if (!body.ok()) co_return failed(RpcReply::Failure::Transport, body.error(), response->status);
  runtime::Result<nlohmann::json> answer = utils::json::from_text<nlohmann::json>(*body);
  if (!answer.ok()) co_return failed(RpcReply::Failure::NotJson, answer.error(), response->status);
  RpcReply reply;
  reply.answer = std::move(answer).value();
  reply.status = response->status;
  co_return reply;
}

}  // namespace quorvel::solana
