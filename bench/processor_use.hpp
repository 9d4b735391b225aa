// The processors a benchmark's stretch used, and those the host took from
// the machine meanwhile. On a shared virtual machine a latency tail depends
// on both: past its allotment of processors, or while the host runs other
// guests ("steal"), every thread of the process can stand still for
// milliseconds at once.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace quorvel::bench {

class ProcessorUse {
 public:
  ProcessorUse() : start_(now()) {}

  // Ends the stretch; without it, the stretch ends at print().
  void stop() { end_ = now(); }

  // One line: processors busy in this process and on the machine, and those
  // stolen by the host, on average over the stretch. The process's figure is
  // the kernel's exact count, the machine's its sampled one.
  void print() const {
    const Reading end = end_ ? *end_ : now();
    const double seconds = std::chrono::duration<double>(end.at - start_.at).count();
    std::printf(
        "processors          this process %.2f, the whole machine %.2f busy and %.2f taken by the host (steal), "
        "on average over %.1f s\n",
        (end.process - start_.process) / seconds, (end.machine_busy - start_.machine_busy) / seconds,
        (end.stolen - start_.stolen) / seconds, seconds);
  }

 private:
  struct Reading {
    std::chrono::steady_clock::time_point at;
    double machine_busy = 0;  // seconds, every state but idle and waiting on a disk
    double stolen = 0;
    double process = 0;
  };

  static Reading now() {
    Reading reading{std::chrono::steady_clock::now()};
    std::ifstream stat("/proc/stat");
    std::string label;
    double user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    stat >> label >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    reading.machine_busy = (user + nice + system + irq + softirq) / tick;
    reading.stolen = steal / tick;
    rusage self{};
    ::getrusage(RUSAGE_SELF, &self);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    reading.process = seconds(self.ru_utime) + seconds(self.ru_stime);
    return reading;
  }

  Reading start_;
  std::optional<Reading> end_;
};

}  // namespace quorvel::bench
