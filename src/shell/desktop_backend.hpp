#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/core.hpp"

namespace quorvel::shell {

// Native windows: an event loop and the windows it owns.
class DesktopBackend : public EventLoop, public WindowBackend {
 public:
  // Creates the context's windows in order, each showing `page_url(label)`.
  // Runs on the thread that will run the loop.
  virtual void create_windows(const std::function<std::string(const std::string& label)>& page_url) = 0;
};

// The native windows when this build has them and a display can be opened;
// none otherwise.
std::unique_ptr<DesktopBackend> make_desktop_backend(Core& core);

}  // namespace quorvel::shell
