#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/bridge_protocol.hpp"
#include "shell/command.hpp"
#include "shell/event_hub.hpp"
#include "shell/plugin.hpp"

namespace quorvel::shell {

// The thread that owns the windows: GTK's main loop, or a plain queue when
// there are no native windows.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs `task` later on the loop's thread, never inside the call; safe from
  // any thread. Tasks posted after quit() are dropped.
  virtual void post(std::function<void()> task) = 0;
  virtual void run() = 0;
  virtual void quit() = 0;
};

enum class WindowOp { Show, Hide, Close, Maximize, Unminimize, Focus };
std::string_view window_op_name(WindowOp op);

// Carries out window operations on the loop's thread. For Close it must call
// Core::window_destroyed once the window is gone.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual void apply(const std::string& label, WindowOp op) = 0;
};

using SetupHook = std::function<runtime::Status(AppHandle& app)>;
using WindowEventListener = std::function<void(const Window& window, WindowEvent event)>;

struct CoreParts {
  AppContext context;
  std::vector<Plugin> plugins;
  std::map<std::type_index, std::shared_ptr<void>> state;
  InvokeHandler invoke;
  SetupHook setup;
  WindowEventListener on_window_event;
};

// What the handle, the windows, the server and the window backends share.
class Core : public std::enable_shared_from_this<Core> {
 public:
  explicit Core(CoreParts parts);

  // Every window of the context counts as open from here; null detaches.
  void attach(EventLoop* loop, WindowBackend* backend);

  const AppContext& context() const { return parts_.context; }
  EventHub& hub() { return hub_; }
  AppHandle handle() { return AppHandle(shared_from_this()); }
  std::shared_ptr<void> state_of(std::type_index type) const;
  const std::vector<Plugin>& plugins() const { return parts_.plugins; }

  // Tokens: the run's token opens "main"; each window has one of its own.
  void set_tokens(std::string run_token, std::map<std::string, std::string> window_tokens);
  std::optional<std::string> label_for_token(std::string_view token) const;
  std::string window_token(const std::string& label) const;

  // Windows.
  bool window_open(std::string_view label) const;
  runtime::Status window_op(const std::string& label, WindowOp op);
  // From the window backends, on the loop's thread.
  void window_close_requested(const std::string& label);
  void window_destroyed(const std::string& label);
  // Runs the setup hook once; a failing hook ends the loop.
  void run_setup();
  runtime::Status setup_status() const;

  // Pages, from the server's threads.
  void page_opened(const PageRef& page, PageSender send);
  void page_closed(std::uint64_t page);
  void page_call(const PageRef& page, CallFrame frame, std::function<void(std::string frame)> send);

 private:
  Answer plugin_call(const PageRef& page, const std::string& command, const nlohmann::json& args);
  void raise(const std::string& label, WindowEvent event);

  CoreParts parts_;
  EventHub hub_;
  std::map<std::string, PluginCommand, std::less<>> plugin_commands_;
  EventLoop* loop_ = nullptr;
  WindowBackend* backend_ = nullptr;

  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> open_windows_;
  std::string run_token_;
  std::map<std::string, std::string> window_tokens_;  // label -> token
  bool setup_done_ = false;
  std::string setup_error_;
};

// The plugins every application has: app information and events.
Plugin app_plugin();
Plugin event_plugin(EventHub& hub);

}  // namespace quorvel::shell
