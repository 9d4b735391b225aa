// The key test of Settings and the advice ask each service for the model its
// setting names, so a key found valid is valid for the advice too.

#include <memory>
#include <string>

#include <gmock/gmock.h>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/ai_key_test.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "fakes/ai_services.hpp"
#include "runtime/runtime.hpp"
#include "stats/ai_services.hpp"
#include "support/db_files.hpp"

namespace quorvel::commands {
namespace {

using fakes::AiServices;
using fakes::FakeResponse;
using Service = AiServices::Service;

// Sends two requests per service through the same endpoints, first the key test and then the
// advice, and compares the model named in each with the stored setting.
TEST(AiModelSetting, TheKeyTestAndTheAdviceAskForTheConfiguredModel) {
  runtime::ScopedRuntime runtime;
  AiServices fake;
  // The global app is shared by the whole process, so one left by an earlier test is dropped
  // first.
  app_access::clear_global_app();
  auto pool = database::DatabasePool::create(database::testing::fresh_db_path());
  ASSERT_TRUE(pool.ok()) << pool.error();
  auto shared = std::make_shared<database::DatabasePool>(std::move(pool).value());
  app::App app;
  // The app and the test hold the same pool, so a key stored through shared below is seen by code
  // that goes through the app.
  app.db_pool = shared;
  app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));

  struct Case {
    Service service;
    const char* name;
    const char* setting;
    const char* model;
  };
  const Case cases[] = {
      {Service::OpenAi, "openai", "OPENAI_MODEL", "gpt-7-nano"},
      {Service::Anthropic, "anthropic", "ANTHROPIC_MODEL", "claude-haiku-5-5"},
      {Service::Gemini, "gemini", "GEMINI_MODEL", "gemini-3.5-flash"},
  };
  // Stored before the endpoints are built and before any request, so both callers find the
  // settings in place.
  for (const auto& c : cases) ASSERT_TRUE(config::EnvStore::set(c.setting, c.model).ok());
  stats::AiServiceEndpoints endpoints = stats::default_ai_service_endpoints();
  net::HttpClientOptions options;
  options.ca_pem = fake.cert_pem();
  // Only the client and the URLs are replaced; the models stay as the defaults gave them, which is
  // what the test is about.
  endpoints.client = net::HttpClient(std::move(options));
  endpoints.openai_url = endpoints.anthropic_url = endpoints.gemini_url = fake.url();

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The advice takes no key argument, so its key has to be in the config, for example under
    // ai_api_key_openai. The key test gets the same text directly.
    ASSERT_TRUE(runtime::block_on(shared->update_config(std::string("ai_api_key_") + c.name, "key")).ok());
    // One scripted answer serves both requests: the key test accepts it as a success, and the
    // advice finds its text in the service's own format.
    fake.answer(c.service, FakeResponse::json(AiServices::answer_with_text(c.service, "hold", "stop")));
    ASSERT_TRUE(runtime::block_on(test_ai_api_key_request(c.name, "key", endpoints)).ok());
    ::testing::internal::CaptureStdout();
    const runtime::Result<std::string> advice =
        runtime::block_on(stats::request_ai_trading_advice(c.name, R"({"trades": []})", endpoints));
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(advice.ok()) << advice.error();

    const auto sent = fake.requests(c.service);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(AiServices::model_of(c.service, sent[0]), c.model);
    EXPECT_EQ(AiServices::model_of(c.service, sent[1]), c.model);
  }

  app_access::clear_global_app();
  for (const auto& c : cases) config::EnvStore::remove(c.setting);
}

}  // namespace
}  // namespace quorvel::commands
