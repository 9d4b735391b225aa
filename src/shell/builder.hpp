#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>

#include "runtime/result.hpp"
#include "shell/app_context.hpp"
#include "shell/app_handle.hpp"
#include "shell/command.hpp"
#include "shell/core.hpp"
#include "shell/plugin.hpp"

namespace quorvel::shell {

class BridgeServer;
class DesktopBackend;
class PageWindows;
class QueueLoop;

enum class WindowMode {
  Desktop,  // GTK windows with a web view each; falls back to Serve without a display
  Serve,    // no native windows: a browser shows the pages
};

struct RunOptions {
  WindowMode mode = WindowMode::Serve;
  std::uint16_t port = 0;  // 0: any free port
  std::string run_token;   // opens the "main" window's bridge
};

// A built application: the loopback server is up, the windows are about to be
// created by run().
class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHandle handle() const;
  WindowMode mode() const { return mode_; }
  std::uint16_t port() const;
  std::string origin() const;  // http://127.0.0.1:PORT
  // The page of a window with its window token, as its web view loads it.
  std::string page_url(const std::string& label) const;
  // The main page with the run's token, as a browser opens it.
  std::string serve_url() const;

  // Creates the windows, calls the setup hook once and runs the window event
  // loop on this thread until "main" has closed.
  runtime::Status run();

 private:
  friend class Builder;
  App() = default;

  std::shared_ptr<Core> core_;
  WindowMode mode_ = WindowMode::Serve;
  std::string run_token_;
  std::unique_ptr<QueueLoop> queue_loop_;
  std::unique_ptr<PageWindows> page_windows_;
  std::unique_ptr<DesktopBackend> desktop_;
  std::unique_ptr<BridgeServer> server_;
};

class Builder {
 public:
  // Plugins in registration order.
  Builder& plugin(Plugin plugin);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    parts_.state[std::type_index(typeid(T))] = std::move(state);
    return *this;
  }
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventListener listener);

  const std::vector<Plugin>& plugins() const { return parts_.plugins; }

  runtime::Result<std::unique_ptr<App>> build(AppContext context, RunOptions options);

 private:
  CoreParts parts_;
};

}  // namespace quorvel::shell
