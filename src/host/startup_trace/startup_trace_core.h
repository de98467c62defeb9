// The platform-free half of the host's start-up trace: which executable paths belong to an
// automation bridge's job folder, the folders and file that follow from such a path, the format of
// one trace line, and the recorder's bookkeeping. The Win32 recorder adds the file-system checks
// and the lock; this half is built and tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace startup_trace {

inline constexpr unsigned kStageCount = 10;
inline constexpr std::uint32_t kMaxLines = 10;
// A line is formatted into this many bytes, terminator included.
inline constexpr std::size_t kLineBufferSize = 256;
// Longest path the checks accept, in UTF-16 code units without terminator.
inline constexpr std::size_t kMaxPathLength = 32767;

struct StageName
{
    const char *stage;
    const char *phase;
};
// The stage and phase names of an index, or nullopt above the last stage.
std::optional<StageName> stageName(unsigned index);

// ASCII-only case folding: every fixed part of the bridge's paths is ASCII.
bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b);

// The textual steps of making a drive path canonical: "/" becomes "\", a leading "\\?\" goes,
// and what remains must look like "X:\..." with 3 to 32767 characters. The caller still makes
// it a full path.
std::optional<std::wstring> prepareDrivePath(std::wstring_view path);

// What a bridge start's executable path implies. Every path is absolute, without a trailing
// backslash (except the drive root).
struct BridgeLayout
{
    std::wstring driveRoot;               // "D:\"
    std::vector<std::wstring> ancestors;  // drive root, \cache, ...\pelloran-desktop-bridge, ...\jobs
    std::wstring jobFolder;               // ...\jobs\<id>
    std::wstring appFolder;               // ...\jobs\<id>\app
    std::wstring debugFolder;             // ...\jobs\<id>\pelloran-debug
};
// The layout when the normalised executable path has the bridge's shape:
// "X:\cache\pelloran-desktop-bridge\jobs\<1 to 20 digits>\app\trelvix_quorrel.exe", any case.
std::optional<BridgeLayout> bridgeLayoutOf(std::wstring_view executable);

// The trace file of a process in the debug folder.
std::wstring traceFilePath(std::wstring_view debugFolder, std::uint32_t processId);

struct UtcTime
{
    unsigned year = 0;
    unsigned month = 0;
    unsigned day = 0;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned milliseconds = 0;
};

// Formats one trace line, line feed included, into `buffer`; returns its length, or 0 when the
// stage is unknown or the line would not fit in 255 bytes.
std::size_t formatLine(char (&buffer)[kLineBufferSize], std::uint32_t seq, unsigned stage,
                       const UtcTime &utc, std::uint64_t elapsedMillis, std::uint32_t processId);

// The recorder's state apart from its handles: whether the bridge check ran, how many lines are
// written, which stages have one, and whether the trace is closed for good.
class Bookkeeping
{
public:
    enum class Next {
        Skip,       // nothing to do for this mark
        CheckFirst, // run the bridge check, then write when it passed
        Write,      // the trace is open: write the line
    };
    // What a mark of `stage` has to do now.
    Next next(unsigned stage) const;

    // The bridge check is running: it never runs again, whatever its outcome.
    void markAttempted() { m_attempted = true; }
    // The bridge check passed and the trace file is open.
    void opened();
    // A line of `stage` is written; true when that was the last line the trace takes.
    bool written(unsigned stage);
    // Nothing more is written for the rest of the process.
    void closeForGood();

    bool attempted() const { return m_attempted; }
    bool isOpen() const { return m_open; }
    std::uint32_t linesWritten() const { return m_linesWritten; }
    std::uint32_t stagesWritten() const { return m_stagesWritten; }

private:
    bool m_attempted = false;
    bool m_open = false;
    std::uint32_t m_linesWritten = 0;
    std::uint32_t m_stagesWritten = 0;
};

} // namespace startup_trace
