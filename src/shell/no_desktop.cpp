// Builds without WebKitGTK have no native windows; the shell serves pages only.
#ifndef QUORVEL_HAVE_DESKTOP

#include "shell/desktop_backend.hpp"

namespace quorvel::shell {

std::unique_ptr<DesktopBackend> make_desktop_backend(Core&) { return nullptr; }

}  // namespace quorvel::shell

#endif
