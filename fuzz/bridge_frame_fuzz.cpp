// A page's frame through the bridge's reader, its answer, and the argument
// reader as the trading commands use it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "shell/answer.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command_args.hpp"

using namespace quorvel;

namespace {

// An answer frame is one JSON object that carries the call's id back.
void check_answer(const nlohmann::json& id, const shell::Answer& answer) {
  const std::string frame = shell::answer_frame(id, answer);
  // With exceptions turned off, malformed text gives a discarded value. That is not an object, so
  // the next check reports it as a broken property.
  const nlohmann::json read = nlohmann::json::parse(frame, nullptr, false);
  fuzz::check(read.is_object(), "an answer frame is a JSON object");
  // contains must come first, because reading a missing key from a const JSON value is undefined.
  fuzz::check(read.contains("id") && read["id"] == id, "an answer frame carries the call's id");
  fuzz::check(read.contains(answer.ok() ? "ok" : "err"), "an answer frame carries its result");
}

template <class T>
void read_optional(const shell::Args& args, std::string_view key) {
  // The input may hold any type under the key, so a refusal is a valid outcome. Only a refusal
  // without a message breaks the property.
  if (auto value = args.optional<T>(key); !value.ok()) fuzz::check(!value.error().empty(), "an argument fault is told");
}

template <class T>
void read_required(const shell::Args& args, std::string_view key) {
  if (auto value = args.required<T>(key); !value.ok()) fuzz::check(!value.error().empty(), "an argument fault is told");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  shell::CallFrame call = shell::parse_call_frame(text);
  if (!call.problem.empty()) {
    // A faulty frame whose id could still be read gets a failure answer; with a null id there is
    // no call to answer.
    if (!call.id.is_null()) check_answer(call.id, shell::Answer::failure(call.problem));
    return 0;
  }
  fuzz::check(call.args.is_object(), "a call's arguments are an object");
  // The command name is text from the input, so this also tests that it is escaped correctly
  // inside the answer.
  check_answer(call.id, shell::Answer::failure("Command " + call.cmd + " not found"));
  // Sends the arguments back as a successful result, which puts nested input through the answer
  // writer.
  check_answer(call.id, shell::Answer(call.args));

  const shell::Args args(call.cmd, call.args);
  // The keys below cover text, floating point, boolean, signed and unsigned integers of both
  // widths, and raw JSON.
  read_required<std::string>(args, "mint");
  read_required<std::string>(args, "symbol");
  read_required<double>(args, "amountSol");
  read_required<double>(args, "currentPrice");
  read_optional<bool>(args, "skipSpreadCheck");
  read_optional<std::int64_t>(args, "limit");
  read_optional<std::int32_t>(args, "tradeId");
  read_optional<std::uint64_t>(args, "offset");
  read_optional<std::uint32_t>(args, "count");
  read_optional<nlohmann::json>(args, "config");
  for (const auto& [key, value] : call.args.items()) {
    fuzz::check(!shell::describe_json_value(value).empty(), "every argument value can be described");
  }
  return 0;
}
