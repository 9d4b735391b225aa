#include "app_access/state.hpp"

namespace quorvel::app_access {

constinit std::atomic<bool> STRATEGY_ENABLED{true};
constinit std::atomic<bool> DASHBOARD_ACTIVE{true};
constinit utils::OnceCell<std::int64_t> APP_INIT_TIME;

}  // namespace quorvel::app_access
