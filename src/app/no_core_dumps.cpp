/*
 * Applies two process-wide Linux settings in order and stops at the first that fails, returning
 * its name with the errno text.
 */
#include "app/no_core_dumps.hpp"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace quorvel::app {

runtime::Status forbid_core_dumps() {
  // Soft and hard limit are both 0, so an unprivileged process cannot raise the limit again.
  const rlimit none{0, 0};
  if (::setrlimit(RLIMIT_CORE, &none) != 0) return runtime::Status::failure(std::string("RLIMIT_CORE: ") + std::strerror(errno));
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return runtime::Status::failure(std::string("PR_SET_DUMPABLE: ") + std::strerror(errno));
  return {};
}

}  // namespace quorvel::app
