#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"
#include "shell/event_hub.hpp"
#include "shell/json_text.hpp"

namespace quorvel::shell {

class Core;
struct AppContext;

enum class WindowEvent { CloseRequested, Destroyed };

// One of the application's windows, found by its label.
class Window {
 public:
  Window(std::shared_ptr<Core> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  // Each operation is carried out on the window event loop; it fails only when
  // the window has been closed.
  runtime::Status show() const;
  runtime::Status hide() const;
  runtime::Status close() const;  // raises the window's close request first
  runtime::Status focus() const;
  runtime::Status maximize() const;
  runtime::Status unminimize() const;

 private:
  std::shared_ptr<Core> core_;
  std::string label_;
};

// The application as every part of the back end reaches it: events, windows
// and the state registered with the builder. Copies refer to one application.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  // To every page (whose bridge hands it to the page's own handlers) and to
  // every back-end listener of `event`.
  runtime::Status emit(std::string_view event, const nlohmann::json& payload) const;
  runtime::Status emit(std::string_view event, const JsonText& payload) const;
  // To the pages of one window (and subscriptions aimed at it) and to every
  // back-end listener.
  runtime::Status emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) const;
  runtime::Status emit_to(std::string_view label, std::string_view event, const JsonText& payload) const;

  // Back-end listeners run on the emitting thread; keep them short.
  ListenerId listen(std::string event, EventCallback callback) const;
  void unlisten(ListenerId id) const;

  std::optional<Window> get_window(std::string_view label) const;

  const AppContext& context() const;

  // State registered with Builder::manage, by type.
  template <class T>
  std::shared_ptr<T> try_state() const {
    return std::static_pointer_cast<T>(state_of(std::type_index(typeid(T))));
  }
  template <class T>
  T& state() const {
    auto held = try_state<T>();
    if (!held) throw std::logic_error(std::string("state not managed: ") + typeid(T).name());
    return *held;
  }

 private:
  std::shared_ptr<void> state_of(std::type_index type) const;
  std::shared_ptr<Core> core_;
};

}  // namespace quorvel::shell
