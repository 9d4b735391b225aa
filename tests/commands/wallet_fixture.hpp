#pragma once

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app_access/global_app.hpp"
#include "commands/wallet_commands.hpp"
#include "config/env_store.hpp"
#include "database/pool/database_pool.hpp"
#include "events/event_emitter.hpp"
#include "fakes/json_rpc_provider.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/command_call.hpp"
#include "support/data_folder_fixture.hpp"
#include "support/db_files.hpp"
#include "support/log_capture.hpp"
#include "support/recording_emitter.hpp"
#include "utils/json/convert.hpp"
#include "wallet/balance_manager_cell.hpp"
#include "wallet/balance_service.hpp"
#include "wallet/encryption_simple.hpp"
#include "wallet/wallet_cache.hpp"

namespace quorvel::commands::testing {

// RFC 8032's first test key: its seed, the 64-byte pair and the public key.
inline constexpr const char* kSeed = "BbMQkQYZspmkytduTWvXEtc4mMURjsekJDvty2WtKeSb";
inline constexpr const char* kPair =
    "49W385L4rePHy6PAaQUovbD2aacgN4HsKXSMeUzRg4fmwXszN91JuMFrQRj3vMDpZuRF3ZknQBuRBoWQJEfXstMw";
inline constexpr const char* kPublicKey = "FVen3X669xLzsi6N2V91DoiyzHzg1uAgqiT8jZ9nS96Z";
inline constexpr const char* kPassword = "correct horse battery";
inline constexpr const char* kApiKey = "RPCSECRETKEY";
inline constexpr std::int64_t kNowMs = 1'767'225'600'000;

// The wallet commands as a page calls them, on the test program's data
// folder and a fresh database with its balance service, published as the
// App. Each test starts and ends with the wallet locked, no App, manager or
// emitter, and nothing in the EnvStore.
class WalletCommandsTest : public config::testing::DataFolderTest {
 protected:
  WalletCommandsTest() { add_wallet_commands(dispatcher); }

  void SetUp() override {
    config::testing::DataFolderTest::SetUp();
    reset();
    db_path = database::testing::fresh_db_path();
    auto pool = database::DatabasePool::create(db_path);
    ASSERT_TRUE(pool.ok()) << pool.error();
    this->pool = std::make_shared<database::DatabasePool>(std::move(pool).value());
    auto service = runtime::block_on(
        wallet::BalanceService::create(*this->pool, wallet::make_app_handle_slot(std::nullopt)));
    ASSERT_TRUE(service.ok()) << service.error();
    this->service = *service;
    events::set_event_emitter(events);
  }
  void TearDown() override {
    reset();
    config::testing::DataFolderTest::TearDown();
  }

  nlohmann::json call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    return ::quorvel::testing::call_command(dispatcher, command, std::move(args));
  }

  void publish_app() {
    app::App app;
    app.db_pool = pool;
    app.balance_service = service;
    app_access::set_global_app(std::make_shared<runtime::AsyncMutex<app::App>>(std::move(app)));
  }

  // The JSON text of `key` encrypted under `password`, with the cheapest
  // derivation so that tests stay quick.
  static std::string record_of(const std::string& key, const std::string& password) {
    const auto record = runtime::block_on(wallet::encrypt_private_key(
        wallet::SecretText(key), wallet::SecretText(password), wallet::KeyDerivation{8, 1}));
    EXPECT_TRUE(record.ok()) << record.error();
    return record.ok() ? utils::json::to_text(*record) : std::string();
  }
  // settings.conf with the key stored under the password, encryption on,
  // and `more` lines after.
  void store_key(const std::string& key, const std::string& more = "") {
    write("settings.conf", "ENCRYPTION_ENABLED=true\nSOLANA_PRIVATE_KEY_ENCRYPTED=" + record_of(key, kPassword) +
                               "\n" + more);
  }
  std::string helius_line() const { return "HELIUS_RPC_URL=" + helius.url(std::string("/?api-key=") + kApiKey) + "\n"; }

  void sql(const std::string& statements) const {
    database::testing::exec_beside_pool(db_path, statements);
  }
  std::string stored(const std::string& select) const {
    auto db = database::testing::raw_connection(db_path);
    return database::testing::quoted(db, select);
  }

  // No log line, event or answer so far holds a secret of the tests.
  void expect_no_secret(const std::vector<std::string>& texts) const {
    for (const std::string& text : texts) {
      for (const char* secret : {kSeed, kPair, kPassword, kApiKey}) {
        EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(secret))) << text;
      }
    }
  }
  std::vector<std::string> logged_and_sent() const {
    std::vector<std::string> texts = log.lines();
    for (const auto& sent : events->sent()) texts.push_back(sent.event + " " + sent.value.dump() + sent.text);
    return texts;
  }

  ::quorvel::testing::LogCapture log;
  runtime::ManualWallClock wall{kNowMs};
  runtime::ScopedRuntime runtime_;
  commands::Dispatcher dispatcher{commands::spawn_on_runtime};
  std::shared_ptr<::quorvel::testing::RecordingEmitter> events = std::make_shared<::quorvel::testing::RecordingEmitter>();
  std::string db_path;
  std::shared_ptr<database::DatabasePool> pool;
  std::shared_ptr<wallet::BalanceService> service;
  fakes::JsonRpcProvider helius;

 private:
  static void reset() {
    wallet::lock_wallet_keys();
    app_access::clear_global_app();
    wallet::clear_realtime_balance_manager();
    events::set_event_emitter(nullptr);
    for (const char* key : {"HELIUS_RPC_URL", "QUICKNODE_RPC_URL", "SOLANA_PRIVATE_KEY", "WEBSOCKET_URL",
                            "DATABASE_URL", "SOLANA_PUBLIC_KEY", "ENCRYPTION_ENABLED", "TELEGRAM_CHAT_ID"}) {
      config::EnvStore::remove(key);
    }
  }
};

}  // namespace quorvel::commands::testing
