#include "app_access/app_handle_cell.hpp"

namespace quorvel::app_access {

constinit utils::SharedCell<shell::AppHandle> APP_HANDLE;

void set_app_handle(shell::AppHandle handle) { APP_HANDLE.set(std::move(handle)); }

std::optional<shell::AppHandle> get_app_handle() { return APP_HANDLE.get(); }

}  // namespace quorvel::app_access
