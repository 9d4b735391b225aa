#include "commands/open_url.hpp"

#include "log/log.hpp"
#include "net/url.hpp"
#include "shell/permissions.hpp"
#include "shell/process_launcher.hpp"

namespace quorvel::commands {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::modules::commands"};

}  // namespace

runtime::Status open_url(const std::string& url) {
  if (const runtime::Status checked = shell::check_external_url(url); !checked.ok()) {
    return runtime::Status::failure("Failed to open URL: " + checked.error());
  }
  if (const runtime::Status opened = shell::open_with_system(url); !opened.ok()) {
    return runtime::Status::failure("Failed to open URL: " + opened.error());
  }
  // A link's query may carry a key: the log gets its scheme and host only.
  kLog.info("✅ Opened URL: {}", net::url_for_log(url));
  return {};
}

}  // namespace quorvel::commands
