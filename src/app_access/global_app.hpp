// The seams through which lower folders reach the application object; app/ fills them at start-up.

#pragma once

#include <memory>
#include <optional>

#include "runtime/mutex.hpp"

// What lower code reaches of the application object: declared here, defined
// in app/ beside the App, whose type stays there.
namespace quorvel::wallet {
class BalanceService;
}
namespace quorvel::cache {
class SolPriceSource;
}

namespace quorvel::app {
struct App;
}

namespace quorvel::app_access {

// The published application object, guarded by its own asynchronous lock.
using SharedApp = std::shared_ptr<runtime::AsyncMutex<app::App>>;

// Records APP_INIT_TIME on the first call, then replaces the published object.
void set_global_app(SharedApp app);
// Withdraws the published object, as before the first publication.
void clear_global_app();
// None before the first publication.
std::optional<SharedApp> get_global_app();

// The published App's components, read under one attempt on its lock that
// does not wait: null without an App, while another holder has its lock, or
// (the balance service) when it has none.
std::shared_ptr<const cache::SolPriceSource> get_sol_price_source();
std::shared_ptr<wallet::BalanceService> get_balance_service();

}  // namespace quorvel::app_access
