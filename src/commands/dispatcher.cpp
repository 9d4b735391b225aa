/*
 * Keeps the table of command names and routes a call either to an inline answer or to a task of
 * its own. Registration takes the lock exclusively, lookups share it, and handlers run after it is
 * released.
 */
#include "commands/dispatcher.hpp"

#include <mutex>
#include <stdexcept>

#include "runtime/spawn.hpp"

namespace quorvel::commands {
namespace {

// One invocation's task: whatever the handler does, the call is answered.
runtime::Task<void> run_command(CommandHandler handler, CommandCall call, shell::Reply reply) {
  // Copied first because the call is moved into the handler, and the last catch still needs the
  // name.
  const std::string command = call.command;
  try {
    shell::Answer answer = co_await handler(std::move(call));
    reply.send(answer);
  } catch (const std::exception& e) {
    reply.send(shell::Answer::failure(e.what()));
  } catch (...) {
    reply.send(shell::Answer::failure("Command " + command + " failed"));
  }
}

}  // namespace

void spawn_on_runtime(runtime::Task<void> task) { runtime::spawn(std::move(task)); }

void Dispatcher::add(std::string name, CommandHandler handler) { insert(std::move(name), Entry{std::move(handler), {}}); }

void Dispatcher::add_inline(std::string name, InlineCommand command) {
  insert(std::move(name), Entry{{}, std::move(command)});
}

void Dispatcher::insert(std::string name, Entry entry) {
  std::unique_lock lock(mutex_);
  // The name is copied into the table, not moved, so the message below can still use it.
  if (!table_.emplace(name, std::move(entry)).second) {
    throw std::logic_error("command " + name + " is added twice");
  }
}

bool Dispatcher::contains(std::string_view name) const {
  std::shared_lock lock(mutex_);
  return table_.find(name) != table_.end();
}

std::vector<std::string> Dispatcher::names() const {
  std::shared_lock lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [name, entry] : table_) out.push_back(name);
  return out;
}

bool Dispatcher::invoke(shell::Call& call) {
  // The entry is copied out under the lock. A handler run while it was held could deadlock by
  // adding a command.
  Entry entry;
  {
    std::shared_lock lock(mutex_);
    auto it = table_.find(call.command);
    if (it == table_.end()) return false;
    entry = it->second;
  }
  if (entry.inline_command) {
    call.reply.send(entry.inline_command(call));
    return true;
  }
  // The arguments are moved out, so call.args must not be read after this.
  start_task_(run_command(entry.handler, CommandCall{call.command, std::move(call.args), call.window, call.app},
                          call.reply));
  return true;
}

}  // namespace quorvel::commands
