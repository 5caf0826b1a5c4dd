// Wall time on a shared machine swings with the load; the CPU time every thread of the process
// spent and the context switches it made, per iteration, are steadier, so benchmarks of hand-offs
// between threads report them too (cpu_ns and switches per iteration).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

namespace bench {

class ProcessCost {
 public:
  explicit ProcessCost(benchmark::State& state) : state_(state) { read(cpu_, switches_); }
  ~ProcessCost() {
    double cpu, switches;
    read(cpu, switches);
    double n = static_cast<double>(state_.iterations());
    if (n <= 0) return;
    state_.counters["cpu_ns"] = benchmark::Counter((cpu - cpu_) / n);
    state_.counters["switches"] = benchmark::Counter((switches - switches_) / n);
    state_.SetItemsProcessed(state_.iterations());
  }
  ProcessCost(const ProcessCost&) = delete;
  ProcessCost& operator=(const ProcessCost&) = delete;

 private:
  static void read(double& cpuNs, double& switches) {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    cpuNs = static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    switches = static_cast<double>(ru.ru_nvcsw + ru.ru_nivcsw);
  }
  benchmark::State& state_;
  double cpu_ = 0, switches_ = 0;
};

}  // namespace bench
