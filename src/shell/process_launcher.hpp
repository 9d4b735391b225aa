#pragma once

#include <string>
#include <vector>

#include "runtime/result.hpp"

namespace quorvel::shell {

// The environment a child process gets: only the names a desktop helper needs
// to reach the user's session, nothing that may carry an endpoint or a secret.
std::vector<std::string> scrubbed_environment();

// Starts `program` (looked up on PATH) with `args` as its argument vector,
// never through a shell, with the scrubbed environment. Does not wait for it;
// the child is reaped in the background and a failing exit is logged.
runtime::Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

// The system's opener (xdg-open) with exactly one argument; refused without
// starting anything while the pages are shown in a browser.
runtime::Status open_with_system(const std::string& target);

// Whether the pages are this machine's own windows. A page in a browser may
// sit on another screen, so the system's opener is not run for it; the built
// application sets this from its window mode.
void set_pages_in_own_windows(bool own);
bool pages_in_own_windows();

// Why nothing was opened for a page in a browser.
inline constexpr const char* kNotOpenedForBrowser = "the page is in a browser, so nothing is opened on the serving machine";

}  // namespace quorvel::shell
