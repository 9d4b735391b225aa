#include "shell/core.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "shell/crypto_helpers.hpp"
#include "shell/permissions.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell"};

constexpr std::string_view kMainWindow = "main";

std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view window_op_name(WindowOp op) {
  switch (op) {
    case WindowOp::Show: return "show";
    case WindowOp::Hide: return "hide";
    case WindowOp::Close: return "close";
    case WindowOp::Maximize: return "maximize";
    case WindowOp::Unminimize: return "unminimize";
    case WindowOp::Focus: return "focus";
  }
  return "show";
}

Core::Core(CoreParts parts) : parts_(std::move(parts)) {
  parts_.plugins.insert(parts_.plugins.begin(), {app_plugin(), event_plugin(hub_)});
  for (const auto& plugin : parts_.plugins) {
    for (const auto& [name, command] : plugin.commands) {
      plugin_commands_.emplace("plugin:" + plugin.name + "|" + name, command);
    }
  }
}

void Core::attach(EventLoop* loop, WindowBackend* backend) {
  std::lock_guard lock(mutex_);
  loop_ = loop;
  backend_ = backend;
  open_windows_.clear();
  if (loop) {
    for (const auto& w : parts_.context.windows) open_windows_.insert(w.label);
  }
}

std::shared_ptr<void> Core::state_of(std::type_index type) const {
  auto it = parts_.state.find(type);
  return it == parts_.state.end() ? nullptr : it->second;
}

void Core::set_tokens(std::string run_token, std::map<std::string, std::string> window_tokens) {
  std::lock_guard lock(mutex_);
  run_token_ = std::move(run_token);
  window_tokens_ = std::move(window_tokens);
}

std::optional<std::string> Core::label_for_token(std::string_view token) const {
  std::lock_guard lock(mutex_);
  std::optional<std::string> label;
  if (!token.empty() && constant_time_equal(token, run_token_)) label = std::string(kMainWindow);
  for (const auto& [window, window_token] : window_tokens_) {
    if (!token.empty() && constant_time_equal(token, window_token)) label = window;
  }
  return label;
}

std::string Core::window_token(const std::string& label) const {
  std::lock_guard lock(mutex_);
  auto it = window_tokens_.find(label);
  return it == window_tokens_.end() ? std::string() : it->second;
}

bool Core::window_open(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return open_windows_.find(label) != open_windows_.end();
}

runtime::Status Core::window_op(const std::string& label, WindowOp op) {
  std::lock_guard lock(mutex_);
  if (open_windows_.find(label) == open_windows_.end()) {
    return runtime::Status::failure(fmt::format("window \"{}\" is not open", label));
  }
  if (!loop_) return runtime::Status::failure("the window event loop is not running");
  // Loops defer every posted task, so posting under the lock cannot re-enter it.
  loop_->post([self = shared_from_this(), label, op] {
    WindowBackend* backend = nullptr;
    {
      std::lock_guard inner(self->mutex_);
      if (self->open_windows_.find(label) == self->open_windows_.end()) return;
      backend = self->backend_;
    }
    if (!backend) return;
    if (op == WindowOp::Close) self->window_close_requested(label);
    backend->apply(label, op);
  });
  return {};
}

void Core::window_close_requested(const std::string& label) { raise(label, WindowEvent::CloseRequested); }

void Core::window_destroyed(const std::string& label) {
  bool none_left = false;
  {
    std::lock_guard lock(mutex_);
    if (open_windows_.erase(label) == 0) return;
    none_left = open_windows_.empty();
  }
  raise(label, WindowEvent::Destroyed);
  if (label == kMainWindow || none_left) {
    std::lock_guard lock(mutex_);
    if (loop_) loop_->quit();
  }
}

void Core::raise(const std::string& label, WindowEvent event) {
  if (!parts_.on_window_event) return;
  try {
    parts_.on_window_event(Window(shared_from_this(), label), event);
  } catch (const std::exception& e) {
    kLog.error("❌ [SHELL] Window event listener failed: {}", e.what());
  }
}

void Core::run_setup() {
  {
    std::lock_guard lock(mutex_);
    if (setup_done_) return;
    setup_done_ = true;
  }
  if (!parts_.setup) return;
  AppHandle app = handle();
  runtime::Status done = runtime::Status::failure("the setup hook failed");
  try {
    done = parts_.setup(app);
  } catch (const std::exception& e) {
    done = runtime::Status::failure(e.what());
  }
  if (!done.ok()) {
    kLog.error("❌ [SHELL] Setup failed: {}", done.error());
    std::lock_guard lock(mutex_);
    setup_error_ = done.error();
    if (loop_) loop_->quit();
  }
}

runtime::Status Core::setup_status() const {
  std::lock_guard lock(mutex_);
  if (setup_error_.empty()) return {};
  return runtime::Status::failure(setup_error_);
}

void Core::page_opened(const PageRef& page, PageSender send) { hub_.add_page(page.id, page.label, std::move(send)); }

void Core::page_closed(std::uint64_t page) { hub_.remove_page(page); }

void Core::page_call(const PageRef& page, CallFrame frame, std::function<void(std::string frame)> send) {
  auto sink = [send = std::move(send), id = frame.id](const Answer& answer) { send(answer_frame(id, answer)); };
  if (!frame.problem.empty()) {
    if (!frame.id.is_null()) sink(Answer::failure(frame.problem));
    return;
  }
  if (frame.cmd.rfind("plugin:", 0) == 0) {
    sink(plugin_call(page, frame.cmd, frame.args));
    return;
  }
  Call call{frame.cmd, std::move(frame.args), page.label, handle(), Reply(frame.cmd, sink)};
  try {
    if (parts_.invoke && parts_.invoke(call)) return;
  } catch (const std::exception& e) {
    call.reply.send(Answer::failure(e.what()));
    return;
  }
  call.reply.send(Answer::failure("Command " + call.command + " not found"));
}

Answer Core::plugin_call(const PageRef& page, const std::string& command, const nlohmann::json& args) {
  if (auto allowed = check_plugin_permission(command, Caller{page.label, page.local}); !allowed.ok()) {
    return Answer::failure(allowed.error());
  }
  auto it = plugin_commands_.find(command);
  if (it == plugin_commands_.end()) return Answer::failure("Command " + command + " not found");
  try {
    return it->second(PluginCall{command, args, page, handle()});
  } catch (const std::exception& e) {
    return Answer::failure(e.what());
  }
}

// AppHandle and Window forward to the core.

runtime::Status AppHandle::emit(std::string_view event, const nlohmann::json& payload) const {
  return core_->hub().emit(event, payload_text(payload));
}

runtime::Status AppHandle::emit(std::string_view event, const JsonText& payload) const {
  return core_->hub().emit(event, payload.text);
}

runtime::Status AppHandle::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const {
  return core_->hub().emit(event, payload_text(payload), std::string(label));
}

runtime::Status AppHandle::emit_to(std::string_view label, std::string_view event, const JsonText& payload) const {
  return core_->hub().emit(event, payload.text, std::string(label));
}

ListenerId AppHandle::listen(std::string event, EventCallback callback) const {
  return core_->hub().listen(std::move(event), std::move(callback));
}

void AppHandle::unlisten(ListenerId id) const { core_->hub().unlisten(id); }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  if (!core_->window_open(label)) return std::nullopt;
  return Window(core_, std::string(label));
}

const AppContext& AppHandle::context() const { return core_->context(); }

std::shared_ptr<void> AppHandle::state_of(std::type_index type) const { return core_->state_of(type); }

runtime::Status Window::show() const { return core_->window_op(label_, WindowOp::Show); }
runtime::Status Window::hide() const { return core_->window_op(label_, WindowOp::Hide); }
runtime::Status Window::close() const { return core_->window_op(label_, WindowOp::Close); }
runtime::Status Window::focus() const { return core_->window_op(label_, WindowOp::Focus); }
runtime::Status Window::maximize() const { return core_->window_op(label_, WindowOp::Maximize); }
runtime::Status Window::unminimize() const { return core_->window_op(label_, WindowOp::Unminimize); }

}  // namespace quorvel::shell
