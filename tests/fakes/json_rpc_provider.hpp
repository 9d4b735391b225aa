#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/http_server.hpp"

namespace quorvel::fakes {

// One answer of the fake provider to one call.
struct RpcAnswer {
  enum class Kind { Result, Error, Raw, Dropped };

  Kind kind = Kind::Result;
  nlohmann::json value;  // the result, or the error object
  std::string body;      // Raw: sent as it is
  int status = 200;
  std::chrono::milliseconds delay{0};
  std::size_t hold_until_calls = 0;

  // {"jsonrpc":"2.0","id":<the call's id>,"result":...}
  static RpcAnswer result(nlohmann::json result);
  // As result, with `error` holding this object.
  static RpcAnswer error(nlohmann::json error);
  // This body and nothing else, JSON or not.
  static RpcAnswer raw(std::string body);
  // The connection closes without an answer.
  static RpcAnswer dropped();
  RpcAnswer& with_status(int code);
  RpcAnswer& after(std::chrono::milliseconds wait);
  // Held until the provider has received this many calls in all.
  RpcAnswer& once_calls_reach(std::size_t count);
};

// One call as the provider received it.
struct RpcCall {
  std::string method;     // empty when the body was not a JSON-RPC call
  nlohmann::json params;  // null when absent
  nlohmann::json id;
  std::string target;     // path and query as sent ("/?api-key=K")
  std::string body;
};

// A Solana JSON-RPC provider on 127.0.0.1: answers POSTs on any path,
// dispatching on `method` to the answers scripted for it; a method without
// a script gets the error -32601 "Method not found", a body that is no call
// -32700 "Parse error". Records every call.
class JsonRpcProvider {
 public:
  JsonRpcProvider();
  explicit JsonRpcProvider(HttpServerOptions options);
  ~JsonRpcProvider();
  JsonRpcProvider(const JsonRpcProvider&) = delete;
  JsonRpcProvider& operator=(const JsonRpcProvider&) = delete;

  std::string url(std::string_view path_and_query = "/") const;

  // Every call of `method` gets `answer` from now on.
  void answer(const std::string& method, RpcAnswer answer);
  // Calls of `method` get these in turn; the last one then repeats.
  void answer_in_turn(const std::string& method, std::vector<RpcAnswer> answers);

  // Every call of `method` gets what `respond` makes of it (an answer that
  // depends on the params, as a transaction for the signature asked).
  void answer_with(const std::string& method, std::function<RpcAnswer(const RpcCall&)> respond);

  std::vector<RpcCall> calls() const;
  std::vector<RpcCall> calls(std::string_view method) const;
  // True once `count` calls have arrived, false after `timeout`.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Scripts;
  std::shared_ptr<Scripts> scripts_;
  HttpServer server_;
};

}  // namespace quorvel::fakes
