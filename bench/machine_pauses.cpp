/*
 * Runs one thread for each processor this process may use; each measures its own 1 ms sleeps and
 * raises the shared worstUs_ when one lasted longer than any before. The figure can be read while
 * the threads run, and the destructor stops and joins them.
 */
#include "machine_pauses.h"

#include <pthread.h>
#include <sched.h>

#include <chrono>

namespace bench {

namespace {
using namespace std::chrono_literals;

std::vector<int> processors() {
    std::vector<int> cpus;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
#endif
    // Also when the affinity cannot be read.
    if (cpus.empty()) cpus.push_back(-1);  // one thread, wherever the system runs it
    return cpus;
}
}  // namespace

MachinePauses::MachinePauses() {
    for (const int cpu : processors()) {
        threads_.emplace_back([this, cpu] {
#if defined(__linux__)
            if (cpu >= 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
#endif
            // Where allowed (as root), no other thread of the machine delays it: what is left
            // is the machine's own pauses.
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_FIFO);
            // Refused without the right to it, the thread simply keeps its normal priority.
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            auto before = std::chrono::steady_clock::now();
            while (!stop_) {
                std::this_thread::sleep_for(1ms);
                const auto now = std::chrono::steady_clock::now();
                // 3.4 ms from one waking to the next give 2,400 µs over.
                const long long over =
                    std::chrono::duration_cast<std::chrono::microseconds>(now - before - 1ms)
                        .count();
                long long worst = worstUs_.load();
                // A failed exchange reloads worst, so the loop ends once this value is stored or
                // another thread's is at least as large.
                while (over > worst && !worstUs_.compare_exchange_weak(worst, over)) {
                }
                before = now;
            }
        });
    }
}

MachinePauses::~MachinePauses() {
    // Each thread sees this after its current sleep.
    stop_ = true;
    for (std::thread& t : threads_) t.join();
}

double MachinePauses::worstMs() const { return double(worstUs_.load()) / 1000; }

}  // namespace bench
