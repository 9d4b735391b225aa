// The page's commands: one handler group per area registers its commands and reads their arguments.

#pragma once

#include <functional>
#include <map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/task.hpp"
#include "shell/answer.hpp"
#include "shell/app_handle.hpp"
#include "shell/command.hpp"
#include "shell/command_args.hpp"

namespace quorvel::commands {

// What a command's handler receives: the arguments by their camelCase keys,
// the calling window's label and the application handle (with its state).
struct CommandCall {
  std::string command;
  nlohmann::json args;
  std::string window;
  shell::AppHandle app;

  // Reads the arguments with the shell's two argument error forms.
  shell::Args arguments() const { return shell::Args(command, args); }
};

// A handed-on command: runs as its own task and answers with its result.
using CommandHandler = std::function<runtime::Task<shell::Answer>(CommandCall call)>;
// A command answered on the spot, on the thread that delivers calls.
using InlineCommand = std::function<shell::Answer(const shell::Call& call)>;
// Starts a detached task.
using TaskStarter = std::function<void(runtime::Task<void> task)>;

// The starter of the running program: each invocation its own runtime task.
void spawn_on_runtime(runtime::Task<void> task);

// The command table: each handler group adds its commands when it is built;
// a name not added yet is not found. Names match as whole byte strings.
class Dispatcher {
 public:
  explicit Dispatcher(TaskStarter start_task) : start_task_(std::move(start_task)) {}

  // A name is added once; adding it again is a programming error.
  void add(std::string name, CommandHandler handler);
  void add_inline(std::string name, InlineCommand command);

  bool contains(std::string_view name) const;
  std::vector<std::string> names() const;

  // The shell's invoke handler: true when the name is in the table (its task is
  // started or its inline answer sent), false to leave the call to the shell.
  bool invoke(shell::Call& call);

 private:
  struct Entry {
    CommandHandler handler;
    InlineCommand inline_command;
  };
  void insert(std::string name, Entry entry);

  TaskStarter start_task_;
  mutable std::shared_mutex mutex_;
  std::map<std::string, Entry, std::less<>> table_;
};

}  // namespace quorvel::commands
