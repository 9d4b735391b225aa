#include "fakes/json_rpc_provider.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace quorvel::fakes {

RpcAnswer RpcAnswer::result(nlohmann::json result) {
  RpcAnswer a;
  a.value = std::move(result);
  return a;
}

RpcAnswer RpcAnswer::error(nlohmann::json error) {
  RpcAnswer a;
  a.kind = Kind::Error;
  a.value = std::move(error);
  return a;
}

RpcAnswer RpcAnswer::raw(std::string body) {
  RpcAnswer a;
  a.kind = Kind::Raw;
  a.body = std::move(body);
  return a;
}

RpcAnswer RpcAnswer::dropped() {
  RpcAnswer a;
  a.kind = Kind::Dropped;
  return a;
}

RpcAnswer& RpcAnswer::with_status(int code) {
  status = code;
  return *this;
}

RpcAnswer& RpcAnswer::after(std::chrono::milliseconds wait) {
  delay = wait;
  return *this;
}

RpcAnswer& RpcAnswer::once_calls_reach(std::size_t count) {
  hold_until_calls = count;
  return *this;
}

namespace {

RpcCall to_call(const RecordedRequest& request) {
  RpcCall call;
  call.target = request.target;
  call.body = request.body;
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_object() && body.contains("method") && body["method"].is_string()) {
    call.method = body["method"].get<std::string>();
    call.params = body.value("params", nlohmann::json());
    call.id = body.value("id", nlohmann::json());
  }
  return call;
}

FakeResponse envelope(const nlohmann::json& id, const char* member, const nlohmann::json& value, int status) {
  return FakeResponse::json({{"jsonrpc", "2.0"}, {"id", id}, {member, value}}, status);
}

FakeResponse render(const RpcAnswer& answer, const nlohmann::json& id) {
  FakeResponse response;
  switch (answer.kind) {
    case RpcAnswer::Kind::Result: response = envelope(id, "result", answer.value, answer.status); break;
    case RpcAnswer::Kind::Error: response = envelope(id, "error", answer.value, answer.status); break;
    case RpcAnswer::Kind::Raw: response = FakeResponse::text(answer.body, answer.status); break;
    case RpcAnswer::Kind::Dropped: response = FakeResponse::dropped(); break;
  }
  response.hold_until_requests = answer.hold_until_calls;
  return response.after(answer.delay);
}

}  // namespace

struct JsonRpcProvider::Scripts {
  std::mutex mutex;
  std::map<std::string, std::vector<RpcAnswer>, std::less<>> by_method;
  std::map<std::string, std::size_t, std::less<>> served;
  std::map<std::string, std::function<RpcAnswer(const RpcCall&)>, std::less<>> computed;

  FakeResponse answer(const RecordedRequest& request) {
    if (request.method != "POST") return FakeResponse::text("", 405);
    const RpcCall call = to_call(request);
    if (call.method.empty()) return envelope(nullptr, "error", {{"code", -32700}, {"message", "Parse error"}}, 200);
    std::lock_guard lock(mutex);
    if (const auto respond = computed.find(call.method); respond != computed.end()) {
      return render(respond->second(call), call.id);
    }
    const auto script = by_method.find(call.method);
    if (script == by_method.end() || script->second.empty()) {
      return envelope(call.id, "error", {{"code", -32601}, {"message", "Method not found"}}, 200);
    }
    std::size_t& turn = served[call.method];
    const RpcAnswer& next = script->second[std::min(turn, script->second.size() - 1)];
    ++turn;
    return render(next, call.id);
  }
};

JsonRpcProvider::JsonRpcProvider() : JsonRpcProvider(HttpServerOptions{}) {}

JsonRpcProvider::JsonRpcProvider(HttpServerOptions options)
    : scripts_(std::make_shared<Scripts>()), server_(std::move(options)) {
  server_.otherwise([scripts = scripts_](const RecordedRequest& request) { return scripts->answer(request); });
}

JsonRpcProvider::~JsonRpcProvider() = default;

std::string JsonRpcProvider::url(std::string_view path_and_query) const { return server_.url(path_and_query); }

void JsonRpcProvider::answer(const std::string& method, RpcAnswer answer) {
  answer_in_turn(method, {std::move(answer)});
}

void JsonRpcProvider::answer_in_turn(const std::string& method, std::vector<RpcAnswer> answers) {
  std::lock_guard lock(scripts_->mutex);
  scripts_->by_method[method] = std::move(answers);
  scripts_->served[method] = 0;
  scripts_->computed.erase(method);
}

void JsonRpcProvider::answer_with(const std::string& method, std::function<RpcAnswer(const RpcCall&)> respond) {
  std::lock_guard lock(scripts_->mutex);
  scripts_->computed[method] = std::move(respond);
}

std::vector<RpcCall> JsonRpcProvider::calls() const {
  std::vector<RpcCall> out;
  for (const RecordedRequest& request : server_.requests()) out.push_back(to_call(request));
  return out;
}

std::vector<RpcCall> JsonRpcProvider::calls(std::string_view method) const {
  std::vector<RpcCall> out;
  for (RpcCall& call : calls()) {
    if (call.method == method) out.push_back(std::move(call));
  }
  return out;
}

bool JsonRpcProvider::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
  return server_.wait_for_requests(count, timeout);
}

}  // namespace quorvel::fakes
