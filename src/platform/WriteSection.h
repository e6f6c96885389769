#pragma once
// Ending a process that may be stopped from outside (the exchange worker, when the user breaks an
// exchange or the main program quits) without cutting one of its writes in half. Once
// EndOnTerminateOutsideWrites() is called, SIGTERM ends the process at once while no
// WriteSection lives; while one lives it ends the process as soon as the last one is left.
// Without that call a WriteSection costs nothing and changes nothing.

namespace platform {

// Exit status of a process ended that way (128 + SIGTERM, as the shell reports it).
inline constexpr int kTerminatedExitCode = 143;

void EndOnTerminateOutsideWrites();

// Whether SIGTERM arrived and waits for the current write.
bool TerminationPending();

// A write that must be finished once begun: a result file, a replaced program, an option.
class WriteSection
{
public:
    WriteSection();
    ~WriteSection();
    WriteSection(const WriteSection &) = delete;
    WriteSection &operator=(const WriteSection &) = delete;
};

} // namespace platform
