#pragma once

// The machine's own pauses, apart from any program's: on each processor, a thread pinned to it
// sleeps 1 ms again and again, at real-time priority where allowed, and notes how far it
// oversleeps. A processor that a virtual machine's host stops for a while (its share of the
// host used up, say) stops every thread on it, whatever its priority: such a pause shows here
// as in any figure measured meanwhile.

#include <atomic>
#include <thread>
#include <vector>

namespace bench {

class MachinePauses {
public:
    MachinePauses();
    ~MachinePauses();
    MachinePauses(const MachinePauses&) = delete;
    MachinePauses& operator=(const MachinePauses&) = delete;

    // The longest oversleep of any of the threads so far, in ms.
    double worstMs() const;

private:
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
    std::atomic<long long> worstUs_{0};
};

}  // namespace bench
