/*
 * Gives the balance command tests a manager to talk to, either the real one over the test's
 * database or one that answers from prepared lists. ScriptedManager keeps the receiving end of a
 * manager's channel on a thread of its own, so commands send their requests as usual and get
 * scripted replies. BalanceCommandsTest adds the balance commands to the dispatcher and registers
 * whichever manager a test starts. The registered manager, the pool and the balance source are
 * shared by the whole process, so TearDown clears them for the next test.
 */
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/balance_commands.hpp"
#include "database/pool/global_pool.hpp"
#include "database/wallet_balance.hpp"
#include "wallet/realtime_balance.hpp"
#include "wallet/sol_balance_rpc.hpp"
#include "wallet_fixture.hpp"

namespace quorvel::commands::testing {

// A manager task the test scripts: each snapshot request and each
// recalculation takes the next answer of its queue (the last one repeats),
// and the updates sent are kept.
class ScriptedManager {
 public:
  using Answer = runtime::Result<records::BalanceSnapshot>;

  ScriptedManager() {
    auto [tx, rx] = wallet::RealtimeBalanceManager::Channel::make();
    manager = std::make_shared<wallet::RealtimeBalanceManager>(wallet::BalanceContext{}, std::move(tx));
    // The loop ends when recv_blocking() gives nothing, once the manager holding the sender is
    // gone. The thread uses `this`, so the destructor has to join it before the members go.
    worker_ = std::thread([this, rx = std::move(rx)]() mutable {
      while (auto message = rx.recv_blocking()) {
        if (auto* get = std::get_if<wallet::balance_message::GetSnapshot>(&*message)) {
          (void)get->reply.send(next(snapshots_));
        } else if (auto* recalc = std::get_if<wallet::balance_message::Recalculate>(&*message)) {
          {
            // The lock covers the push alone: next() takes the same non-recursive mutex, and
            // holding it across that call would deadlock.
            std::lock_guard lock(mutex_);
            updates_.push_back(recalc->update);
          }
          (void)recalc->reply.send(next(recalculations_));
        }
      }
    });
  }
  // The registration and the member each hold the manager, and with it the sender. Both are
  // dropped before the join; a copy still held elsewhere would keep the worker receiving and the
  // join waiting.
  ~ScriptedManager() {
    wallet::clear_realtime_balance_manager();
    manager.reset();
    worker_.join();
  }

  void answer_snapshots(std::vector<Answer> answers) { set(snapshots_, std::move(answers)); }
  void answer_recalculations(std::vector<Answer> answers) { set(recalculations_, std::move(answers)); }
  std::vector<wallet::BalanceUpdate> updates() const {
    std::lock_guard lock(mutex_);
    return updates_;
  }

  std::shared_ptr<wallet::RealtimeBalanceManager> manager;

 private:
  void set(std::deque<Answer>& queue, std::vector<Answer> answers) {
    std::lock_guard lock(mutex_);
    // Replaces what was left of an earlier script instead of adding to it.
    queue.assign(answers.begin(), answers.end());
  }
  Answer next(std::deque<Answer>& queue) {
    std::lock_guard lock(mutex_);
    if (queue.empty()) return Answer::failure("no scripted answer");
    Answer a = queue.front();
    // With answers A and B, the first call returns A and drops it; later calls find one entry and
    // keep returning B.
    if (queue.size() > 1) queue.pop_front();
    return a;
  }

  mutable std::mutex mutex_;
  std::deque<Answer> snapshots_;
  std::deque<Answer> recalculations_;
  std::vector<wallet::BalanceUpdate> updates_;
  std::thread worker_;
};

inline records::BalanceSnapshot snapshot_of(double total, double available, double locked, std::int64_t timestamp) {
  records::BalanceSnapshot s;
  s.total_sol = total;
  s.available_sol = available;
  s.locked_sol = locked;
  s.timestamp = timestamp;
  return s;
}

// The balance commands beside the wallet ones, with the pool also published
// as the process's pool and the RPC wallet source installed, as start-up
// does.
class BalanceCommandsTest : public WalletCommandsTest {
 protected:
  BalanceCommandsTest() { add_balance_commands(dispatcher); }

  void SetUp() override {
    WalletCommandsTest::SetUp();
    database::set_database_pool(*pool);
    database::set_wallet_balance_source(wallet::rpc_wallet_balance_source());
  }
  void TearDown() override {
    // Goes first because its destructor joins the worker; the clear after it covers a manager from
    // start_manager().
    scripted.reset();
    wallet::clear_realtime_balance_manager();
    database::set_wallet_balance_source(nullptr);
    database::clear_database_pool();
    WalletCommandsTest::TearDown();
  }

  void set_mode(const std::string& mode) { sql("UPDATE global_trading_config SET trading_mode = '" + mode + "' WHERE id = 1"); }
  void configure_helius() { write("settings.conf", helius_line()); }
  void unlock_key() { wallet::cache_public_key(kPublicKey); }
  // The real manager over the test's pool and service.
  void start_manager() {
    manager = wallet::RealtimeBalanceManager::create({pool, service});
    // A failed ASSERT leaves this helper before the registration, so commands would then find no
    // manager.
    ASSERT_TRUE(manager->set_app_handle(manager_events).ok());
    wallet::register_realtime_balance_manager(manager);
  }
  ScriptedManager& script_manager() {
    // On a second call the old script is destroyed by this assignment, and its destructor clears
    // the registration. Registering has to come afterwards, or the new manager would be
    // unregistered.
    scripted = std::make_unique<ScriptedManager>();
    wallet::register_realtime_balance_manager(scripted->manager);
    return *scripted;
  }
  // The value comes back as an SQL literal with its quotes, so a stored 2 reads as '2'.
  std::string config_value(const std::string& key) const {
    return stored("SELECT value FROM config WHERE key = '" + key + "'");
  }

  std::shared_ptr<::quorvel::testing::RecordingEmitter> manager_events =
      std::make_shared<::quorvel::testing::RecordingEmitter>();
  std::shared_ptr<wallet::RealtimeBalanceManager> manager;
  std::unique_ptr<ScriptedManager> scripted;
};

}  // namespace quorvel::commands::testing
