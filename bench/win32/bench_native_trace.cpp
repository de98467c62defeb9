// The cost of a start-up trace mark in a start that is not the bridge's, against the least a mark
// can cost: one try and release of a slim reader-writer lock.
//
//   bench_native_trace [--marks N] [--rounds R]
//       prints the best time per mark and per bare try-and-release over R rounds of N each, their
//       ratio, and the file-system calls the recorder made after its first mark.
//
// The goals (a mark within twice the bare lock, no file-system call after the first mark) are
// reported, never enforced.
#include "native_startup_trace.h"
#include "native_startup_trace_seams.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace {

constexpr double ratioGoal = 2.0;

double seconds(LARGE_INTEGER from, LARGE_INTEGER to, LARGE_INTEGER frequency)
{
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

SRWLOCK g_bareLock = SRWLOCK_INIT;

// Out of line, so the optimiser cannot fold the loop of the bare lock into nothing.
__attribute__((noinline)) void bareTryAndRelease()
{
    if (TryAcquireSRWLockExclusive(&g_bareLock))
        ReleaseSRWLockExclusive(&g_bareLock);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    unsigned long marks = 10'000'000;
    unsigned rounds = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::wcscmp(argv[i], L"--marks") == 0)
            marks = std::wcstoul(argv[i + 1], nullptr, 10);
        else if (std::wcscmp(argv[i], L"--rounds") == 0)
            rounds = unsigned(std::wcstoul(argv[i + 1], nullptr, 10));
    }
    // Whatever started the bench, this is no bridge start.
    SetEnvironmentVariableW(L"PELLORAN_DESKTOP_APP", nullptr);

    NativeStartupTrace::mark(NativeStartupTrace::WinMainEntry);
    const unsigned long callsAfterFirst = NativeStartupTrace::seams::fileSystemCalls();

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    double bestMark = 1e30;
    double bestBare = 1e30;
    for (unsigned round = 0; round < rounds; ++round) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (unsigned long i = 0; i < marks; ++i)
            NativeStartupTrace::mark(unsigned(i % 10));
        QueryPerformanceCounter(&end);
        bestMark = std::min(bestMark, seconds(start, end, frequency));

        QueryPerformanceCounter(&start);
        for (unsigned long i = 0; i < marks; ++i)
            bareTryAndRelease();
        QueryPerformanceCounter(&end);
        bestBare = std::min(bestBare, seconds(start, end, frequency));
    }
    const double markNs = bestMark * 1e9 / double(marks);
    const double bareNs = bestBare * 1e9 / double(marks);
    const double ratio = markNs / bareNs;
    const unsigned long laterCalls = NativeStartupTrace::seams::fileSystemCalls() - callsAfterFirst;
    std::printf("mark outside a bridge start: %.2f ns\n", markNs);
    std::printf("bare try and release:        %.2f ns\n", bareNs);
    std::printf("ratio: %.2f (goal at most %.1f) %s\n", ratio, ratioGoal,
                ratio <= ratioGoal ? "met" : "MISSED");
    std::printf("file-system calls after the first mark: %lu (goal 0) %s\n", laterCalls,
                laterCalls == 0 ? "met" : "MISSED");
    return 0;
}
