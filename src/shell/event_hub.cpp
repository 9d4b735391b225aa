#include "shell/event_hub.hpp"

#include <algorithm>
#include <cctype>

#include "log/log.hpp"
#include "shell/bridge_protocol.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell::events"};

}  // namespace

runtime::Status check_event_name(std::string_view event) {
  const bool valid = !event.empty() && std::all_of(event.begin(), event.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
  if (valid) return {};
  return runtime::Status::failure("Event names may hold only letters, digits, '-', '/', ':' and '_'");
}

void EventHub::add_page(std::uint64_t page, std::string label, PageSender send) {
  std::lock_guard lock(mutex_);
  pages_[page] = Page{std::move(label), std::move(send), {}};
}

void EventHub::remove_page(std::uint64_t page) {
  std::lock_guard lock(mutex_);
  pages_.erase(page);
}

std::uint64_t EventHub::listen_page(std::uint64_t page, std::string event, std::optional<std::string> target_label) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  auto it = pages_.find(page);
  if (it != pages_.end()) it->second.subscriptions.push_back({id, std::move(event), std::move(target_label)});
  return id;
}

void EventHub::unlisten_page(std::uint64_t page, std::uint64_t subscription) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(page);
  if (it == pages_.end()) return;
  std::erase_if(it->second.subscriptions, [&](const Subscription& s) { return s.id == subscription; });
}

ListenerId EventHub::listen(std::string event, EventCallback callback) {
  std::lock_guard lock(mutex_);
  const ListenerId id = next_id_++;
  listeners_[id] = Listener{std::move(event), std::move(callback)};
  return id;
}

void EventHub::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  listeners_.erase(id);
}

runtime::Status EventHub::emit(std::string_view event, const std::string& payload_json,
                      const std::optional<std::string>& to_label) {
  return deliver(event, payload_json, to_label, true);
}

runtime::Status EventHub::emit_from_page(std::string_view event, const std::string& payload_json,
                                const std::optional<std::string>& to_label) {
  return deliver(event, payload_json, to_label, false);
}

runtime::Status EventHub::deliver(std::string_view event, const std::string& payload_json,
                         const std::optional<std::string>& to_label, bool to_listeners) {
  if (auto valid = check_event_name(event); !valid.ok()) return valid;

  std::vector<PageSender> pages;
  std::vector<EventCallback> callbacks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, page] : pages_) {
      // Every page hears every emission (its bridge hands events to its own
      // handlers); one aimed at a label reaches that window's pages and the
      // subscriptions made for it.
      const bool reaches = !to_label || page.label == *to_label ||
                           std::any_of(page.subscriptions.begin(), page.subscriptions.end(), [&](const Subscription& s) {
                             return s.event == event && s.target_label == to_label;
                           });
      if (reaches) pages.push_back(page.send);
    }
    for (const auto& [id, listener] : listeners_) {
      if (to_listeners && listener.event == event) callbacks.push_back(listener.callback);
    }
  }

  if (!pages.empty()) {
    auto frame = std::make_shared<const std::string>(event_frame(event, payload_json));
    for (const auto& send : pages) send(frame);
  }
  for (const auto& callback : callbacks) {
    try {
      callback(payload_json);
    } catch (const std::exception& e) {
      kLog.warn("⚠️ [SHELL] Listener of {} failed: {}", event, e.what());
    }
  }
  return {};
}

std::size_t EventHub::send_window_control(std::string_view label, std::string_view op) {
  std::vector<PageSender> pages;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, page] : pages_) {
      if (page.label == label) pages.push_back(page.send);
    }
  }
  if (pages.empty()) return 0;
  auto frame = std::make_shared<const std::string>(window_frame(label, op));
  for (const auto& send : pages) send(frame);
  return pages.size();
}

}  // namespace quorvel::shell
