#include "platform/WriteSection.h"

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace platform {

namespace {

// Touched from the signal handler, on whatever thread the signal lands: lock-free atomics only.
std::atomic<int> writesRunning{0};
std::atomic<bool> terminationPending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void onTerminate(int)
{
    terminationPending.store(true);
    if (writesRunning.load() == 0)
        ::_exit(kTerminatedExitCode);
}

} // namespace

void EndOnTerminateOutsideWrites()
{
    struct sigaction action = {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool TerminationPending()
{
    return terminationPending.load();
}

WriteSection::WriteSection()
{
    writesRunning.fetch_add(1);
}

WriteSection::~WriteSection()
{
    // A signal that came during the write ends the process now; one that comes after the count
    // reaches 0 ends it in the handler.
    if (writesRunning.fetch_sub(1) == 1 && terminationPending.load())
        ::_exit(kTerminatedExitCode);
}

} // namespace platform
