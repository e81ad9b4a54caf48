#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

//==============================================================================
/**
    Oversubscribes the machine: twice as many threads as it has cores, each spinning at
    ordinary priority from construction to destruction, so that every thread of ordinary
    priority (a copy holding the engine lock among them) can be preempted at any moment, as on
    a machine busy with other work.
*/
class BusyThreads
{
public:
    BusyThreads()
    {
        const auto count = 2 * std::max (1u, std::thread::hardware_concurrency());

        for (unsigned i = 0; i < count; ++i)
            threads.emplace_back ([this]
            {
                unsigned long long spins = 0;

                while (! stopping.load (std::memory_order_relaxed))
                    ++spins;

                sink.fetch_add (spins, std::memory_order_relaxed);
            });
    }

    ~BusyThreads()
    {
        stopping = true;

        for (auto& thread : threads)
            thread.join();
    }

    int getNumThreads() const noexcept  { return (int) threads.size(); }

private:
    std::atomic<bool> stopping { false };
    std::atomic<unsigned long long> sink { 0 };
    std::vector<std::thread> threads;
};
