#pragma once

#include <chrono>
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"

namespace quorvel::modules::testing {

// One call of `command` as a page makes it: {"ok": value} or {"err": text}.
inline nlohmann::json call_command(app::Dispatcher& dispatcher, const std::string& command,
                                   nlohmann::json args = nlohmann::json::object()) {
  std::promise<shell::Answer> answered;
  auto answer = answered.get_future();
  shell::Call c{command, std::move(args), "main", shell::AppHandle(nullptr),
                shell::Reply(command, [&answered](const shell::Answer& a) { answered.set_value(a); })};
  EXPECT_TRUE(dispatcher.invoke(c)) << command;
  if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {{"err", "no answer"}};
  const shell::Answer a = answer.get();
  return a.ok() ? nlohmann::json{{"ok", nlohmann::json::parse(a.text())}} : nlohmann::json{{"err", a.text()}};
}

}  // namespace quorvel::modules::testing
