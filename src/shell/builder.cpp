#include "shell/builder.hpp"

#include "log/log.hpp"
#include "shell/asset_table.hpp"
#include "shell/bridge_server.hpp"
#include "shell/crypto_helpers.hpp"
#include "shell/desktop_backend.hpp"
#include "shell/process_launcher.hpp"
#include "shell/serve_windows.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell"};

std::string with_token(std::string url, const std::string& token) {
  return url + (url.find('?') == std::string::npos ? "?token=" : "&token=") + token;
}

}  // namespace

Builder& Builder::plugin(Plugin plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_.invoke = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
  parts_.on_window_event = std::move(listener);
  return *this;
}

runtime::Result<std::unique_ptr<App>> Builder::build(AppContext context, RunOptions options) {
  if (options.run_token.empty()) return runtime::Result<std::unique_ptr<App>>::failure("the run needs a bridge token");
  const AssetTable* assets = context.assets ? context.assets : &AssetTable::embedded();

  std::unique_ptr<App> app(new App());
  parts_.context = std::move(context);
  parts_.context.assets = assets;
  app->core_ = std::make_shared<Core>(std::move(parts_));
  parts_ = CoreParts{};
  app->run_token_ = options.run_token;

  std::map<std::string, std::string> window_tokens;
  for (const auto& w : app->core_->context().windows) window_tokens[w.label] = random_hex(32);
  app->core_->set_tokens(options.run_token, std::move(window_tokens));

  if (options.mode == WindowMode::Desktop) {
    app->desktop_ = make_desktop_backend(*app->core_);
    if (!app->desktop_) kLog.warn("⚠️ [SHELL] No display for native windows; serving the pages instead");
  }
  if (app->desktop_) {
    app->mode_ = WindowMode::Desktop;
    app->core_->attach(app->desktop_.get(), app->desktop_.get());
  } else {
    app->mode_ = WindowMode::Serve;
    app->queue_loop_ = std::make_unique<QueueLoop>();
    app->page_windows_ = std::make_unique<PageWindows>(*app->core_);
    app->core_->attach(app->queue_loop_.get(), app->page_windows_.get());
  }
  set_pages_in_own_windows(app->mode_ == WindowMode::Desktop);

  auto server = BridgeServer::start(*app->core_, *assets, ServerOptions{options.port});
  if (!server.ok()) return runtime::Result<std::unique_ptr<App>>::failure(server.error());
  app->server_ = std::move(server).value();
  kLog.info("🌐 [SHELL] Serving the front end on {}", app->origin());
  return app;
}

App::~App() {
  if (server_) server_->stop();
  if (core_) core_->attach(nullptr, nullptr);
}

AppHandle App::handle() const { return core_->handle(); }

std::uint16_t App::port() const { return server_->port(); }

std::string App::origin() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string App::page_url(const std::string& label) const {
  const WindowConfig* window = core_->context().window(label);
  std::string page = window ? window->page : "/";
  if (page.empty() || page.front() != '/') page.insert(page.begin(), '/');
  return with_token(origin() + page, core_->window_token(label));
}

std::string App::serve_url() const { return with_token(origin() + "/", run_token_); }

runtime::Status App::run() {
  EventLoop* loop = desktop_ ? static_cast<EventLoop*>(desktop_.get()) : queue_loop_.get();
  if (desktop_) desktop_->create_windows([this](const std::string& label) { return page_url(label); });
  core_->run_setup();
  loop->run();
  return core_->setup_status();
}

}  // namespace quorvel::shell
