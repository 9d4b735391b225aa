#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvel::shell {

using ListenerId = std::uint64_t;
// A back-end listener gets the payload as JSON text.
using EventCallback = std::function<void(const std::string& payload_json)>;
// Sends one text frame to one page; safe to call from any thread.
using PageSender = std::function<void(std::shared_ptr<const std::string> frame)>;

// Letters, digits, "-", "/", ":" and "_"; anything else is refused.
runtime::Status check_event_name(std::string_view event);

// Routes events to the pages that listen for them and to back-end listeners,
// and window control messages to the pages of a label.
class EventHub {
 public:
  void add_page(std::uint64_t page, std::string label, PageSender send);
  void remove_page(std::uint64_t page);

  // A page's subscription. Pages hear every emission to all windows and to
  // their own label anyway; a subscription with `target_label` also brings
  // the page the emissions aimed at that label.
  std::uint64_t listen_page(std::uint64_t page, std::string event, std::optional<std::string> target_label);
  void unlisten_page(std::uint64_t page, std::uint64_t subscription);

  ListenerId listen(std::string event, EventCallback callback);
  void unlisten(ListenerId id);

  // To every page, or, with `to_label`, to the pages of that label and the
  // subscriptions aimed at it; and to every back-end listener of `event`.
  runtime::Status emit(std::string_view event, const std::string& payload_json,
              const std::optional<std::string>& to_label = std::nullopt);
  // The same for an event a page sent: it reaches pages only, since what a
  // page (or a script put into one) says must never drive the back end.
  runtime::Status emit_from_page(std::string_view event, const std::string& payload_json,
                        const std::optional<std::string>& to_label);

  // Sends a window control message to every page of `label`; answers how many.
  std::size_t send_window_control(std::string_view label, std::string_view op);

 private:
  struct Subscription {
    std::uint64_t id;
    std::string event;
    std::optional<std::string> target_label;
  };
  struct Page {
    std::string label;
    PageSender send;
    std::vector<Subscription> subscriptions;
  };
  struct Listener {
    std::string event;
    EventCallback callback;
  };

  runtime::Status deliver(std::string_view event, const std::string& payload_json, const std::optional<std::string>& to_label,
                 bool to_listeners);

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Page> pages_;
  std::map<ListenerId, Listener> listeners_;
  std::uint64_t next_id_ = 1;
};

}  // namespace quorvel::shell
