#include "support/command_call.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

namespace quorvel::testing {
namespace {

std::optional<shell::Answer> answer_of(commands::Dispatcher& dispatcher, const std::string& command, nlohmann::json args) {
  auto answered = std::make_shared<std::promise<shell::Answer>>();
  auto answer = answered->get_future();
  shell::Call call{command, std::move(args), "main", shell::AppHandle(nullptr),
                   shell::Reply(command, [answered](const shell::Answer& a) { answered->set_value(a); })};
  EXPECT_TRUE(dispatcher.invoke(call)) << command;
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

}  // namespace

nlohmann::json call_command(commands::Dispatcher& dispatcher, const std::string& command, nlohmann::json args) {
  const std::optional<shell::Answer> a = answer_of(dispatcher, command, std::move(args));
  if (!a) return nlohmann::json{{"err", "no answer"}};
  return a->ok() ? nlohmann::json{{"ok", nlohmann::json::parse(a->text())}} : nlohmann::json{{"err", a->text()}};
}

std::string answer_text(commands::Dispatcher& dispatcher, const std::string& command, nlohmann::json args) {
  const std::optional<shell::Answer> a = answer_of(dispatcher, command, std::move(args));
  if (!a) return "no answer";
  return a->ok() ? a->text() : "err: " + a->text();
}

}  // namespace quorvel::testing
