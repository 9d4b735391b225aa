#include "runtime/runtime.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/clock.hpp"
#include "runtime/links.hpp"
#include "runtime/wait_queue.hpp"

namespace asio = boost::asio;

namespace quorvel::runtime {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::runtime"};

// How long stop() lets cancelled tasks unwind before it gives up on them.
constexpr auto kStopGrace = std::chrono::seconds(5);

thread_local bool t_runtime_worker = false;

struct Engine {
  std::unique_ptr<asio::io_context> io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::unique_ptr<asio::thread_pool> blocking;
  std::vector<std::thread> workers;
  // Declared after `io`, so destroyed before it: handlers still queued here
  // hold work of the workers' context.
  std::unique_ptr<asio::io_context> links;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_links;
  std::thread links_thread;
};

// Guards the engine and the set of live tasks.
struct Registry {
  std::mutex mutex;
  std::condition_variable emptied;
  bool accepting = false;
  bool stopping = false;
  std::unique_ptr<Engine> engine;
  std::unordered_set<detail::TaskCore*> tasks;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string exception_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

bool is_cancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace

namespace detail {

struct TaskCore::Control {
  explicit Control(asio::any_io_executor ex) : executor(std::move(ex)) {}
  asio::any_io_executor executor;
  asio::cancellation_signal signal;
};

TaskCore::TaskCore() = default;
TaskCore::~TaskCore() = default;

void request_abort(TaskCore& core) {
  if (core.abort_requested.exchange(true)) return;
  // The signal belongs to the task's strand, like every await of the task.
  asio::post(core.control->executor, [keep = core.shared_from_this()] {
    keep->control->signal.emit(asio::cancellation_type::terminal);
  });
}

void launch(const std::shared_ptr<TaskCore>& core, Task<void> body, bool log_failure) {
  auto& r = registry();
  bool stopping = false;
  {
    std::lock_guard lock(r.mutex);
    if (!r.accepting) throw std::logic_error("the runtime is not running");
    core->control = std::make_unique<TaskCore::Control>(asio::make_strand(r.engine->io->get_executor()));
    r.tasks.insert(core.get());
    stopping = r.stopping;
  }
  // Outside the lock: spawned from a worker, the task's first steps run on
  // this thread at once, and they may spawn or post blocking work themselves.
  asio::co_spawn(core->control->executor, std::move(body),
                 asio::bind_cancellation_slot(core->control->signal.slot(), [core, log_failure](std::exception_ptr e) {
                   if (e && log_failure && !(core->abort_requested && is_cancellation(e))) {
                     kLog.error("💥 Task failed: {}", exception_text(e));
                   }
                   core->error = e;
                   {
                     auto& reg = registry();
                     std::lock_guard done_lock(reg.mutex);
                     reg.tasks.erase(core.get());
                     if (reg.tasks.empty()) reg.emptied.notify_all();
                   }
                   core->done.set();
                 }));
  if (stopping) request_abort(*core);
}

std::string join_error(const TaskCore& core) {
  if (core.abort_requested && is_cancellation(core.error)) return "task was cancelled";
  return "task failed: " + exception_text(core.error);
}

void refuse_runtime_thread(const char* what) {
  if (t_runtime_worker) throw std::logic_error(std::string(what) + " called on a runtime thread");
}

void post_blocking(std::function<void()> job) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.accepting) throw std::logic_error("the runtime is not running");
  asio::post(*r.engine->blocking, std::move(job));
}

Task<void> await_blocking(std::shared_ptr<BlockingCore> core) {
  co_await core->done.wait();
  if (core->error) std::rethrow_exception(core->error);
}

}  // namespace detail

void start(RuntimeOptions options) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.accepting) throw std::logic_error("the runtime is already running");
  unsigned workers = options.worker_threads;
  // Four, however many cores: the workers run tasks' short steps between
  // waits, and each step queued while a worker idles wakes one, which costs
  // more than most steps (the stream replay on 15 cores: almost three times
  // as fast on four workers as on fifteen). Blocking work has threads of its own.
  if (workers == 0) workers = 4;
  r.engine = std::make_unique<Engine>();
  auto& e = *r.engine;
  e.io = std::make_unique<asio::io_context>(static_cast<int>(workers));
  e.keep_running.emplace(e.io->get_executor());
  e.blocking = std::make_unique<asio::thread_pool>(std::max(1u, options.blocking_threads));
  for (unsigned i = 0; i < workers; ++i) {
    e.workers.emplace_back([io = e.io.get()] {
      t_runtime_worker = true;
      io->run();
    });
  }
  e.links = std::make_unique<asio::io_context>(1);
  e.keep_links.emplace(e.links->get_executor());
  e.links_thread = std::thread([links = e.links.get()] { links->run(); });
  r.stopping = false;
  r.accepting = true;
}

void stop() {
  detail::refuse_runtime_thread("stop");
  auto& r = registry();
  std::unique_lock lock(r.mutex);
  if (!r.accepting) return;
  r.stopping = true;
  // Tasks spawned while others unwind are cancelled as they start.
  const auto give_up = std::chrono::steady_clock::now() + kStopGrace;
  while (!r.tasks.empty()) {
    for (auto* task : r.tasks) request_abort(*task);
    if (r.emptied.wait_until(lock, give_up) == std::cv_status::timeout) break;
  }
  const std::size_t stuck = r.tasks.size();
  r.accepting = false;
  std::unique_ptr<Engine> engine = std::move(r.engine);
  lock.unlock();

  if (stuck > 0) kLog.warn("⚠️ [RUNTIME] {} tasks did not end at shutdown", stuck);
  // The links first: a link's operation ending after the workers' context is
  // gone would resume its task on freed memory.
  engine->keep_links.reset();
  engine->links->stop();
  engine->links_thread.join();
  engine->keep_running.reset();
  engine->io->stop();
  for (auto& worker : engine->workers) worker.join();
  engine->blocking->join();
  while (detail::deferred_wakes_being_delivered()) std::this_thread::yield();
  detail::abandon_manual_sleepers(*engine->io);
  if (stuck > 0) {
    // Their frames still point into the contexts; freeing them would leave them dangling.
    (void)engine->io.release();
    (void)engine->links.release();
  }
  // Frames still queued on the context unwind here, outside the registry lock.
  engine.reset();
  lock.lock();
  r.tasks.clear();
}

asio::any_io_executor links_executor() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.accepting) throw std::logic_error("the runtime is not running");
  return r.engine->links->get_executor();
}

bool running() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.accepting;
}

bool on_runtime_thread() { return t_runtime_worker; }

}  // namespace quorvel::runtime
