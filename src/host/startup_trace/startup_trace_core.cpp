/*
 * Holds the support for a startup trace. A fixed table names the traced stages. Helpers check,
 * ignoring ASCII case, whether an executable sits at the expected job path below a drive, and
 * derive that job's folders. formatLine renders one stage as a JSON line. Bookkeeping keeps the
 * write state: next decides for each stage whether to skip, check first or write, and opened,
 * written and closeForGood record the outcome.
 */
#include "startup_trace_core.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace startup_trace {

namespace {

// Each stage number indexes this table, and a stage with a begin and an end takes two numbers, so
// engine creation is 1 and 2.
constexpr std::array<StageName, kStageCount> kStages{{
    {"wWinMain", "entry"},
    {"engineCreate", "begin"},
    {"engineCreate", "end"},
    {"pluginsRegister", "begin"},
    {"pluginsRegister", "end"},
    {"childAttached", "point"},
    {"forceRedraw", "begin"},
    {"forceRedraw", "end"},
    {"firstEngineFrame", "point"},
    {"mainMessageLoop", "begin"},
}};

constexpr std::wstring_view kJobsBelowDrive = L":\\cache\\pelloran-desktop-bridge\\jobs\\";
constexpr std::wstring_view kExecutableInJob = L"\\app\\trelvix_quorrel.exe";
constexpr std::size_t kMaxJobIdLength = 20;

wchar_t foldAscii(wchar_t c)
{
    // Folds only A to Z; every other character, non-ASCII letters included, is compared as it is.
    return c >= L'A' && c <= L'Z' ? wchar_t(c - L'A' + L'a') : c;
}

bool startsWithIgnoringAsciiCase(std::wstring_view text, std::wstring_view prefix)
{
    return text.size() >= prefix.size()
           && equalsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

} // namespace

std::optional<StageName> stageName(unsigned index)
{
    if (index >= kStageCount)
        return std::nullopt;
    return kStages[index];
}

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

std::optional<std::wstring> prepareDrivePath(std::wstring_view path)
{
    std::wstring result(path);
    for (wchar_t &c : result) {
        if (c == L'/')
            c = L'\\';
    }
    // The prefix is dropped after the slash swap, so "//?/C:/x" also comes out as "C:\x".
    if (std::wstring_view(result).substr(0, 4) == L"\\\\?\\")
        result.erase(0, 4);
    // The path must be at least "X:\" and no longer than kMaxPathLength; a relative or UNC path
    // fails the drive check below and gives nothing.
    if (result.size() < 3 || result.size() > kMaxPathLength)
        return std::nullopt;
    const wchar_t letter = result[0];
    const bool isLetter = (letter >= L'A' && letter <= L'Z') || (letter >= L'a' && letter <= L'z');
    if (!isLetter || result[1] != L':' || result[2] != L'\\')
        return std::nullopt;
    return result;
}

std::optional<BridgeLayout> bridgeLayoutOf(std::wstring_view executable)
{
    if (executable.size() < 1 + kJobsBelowDrive.size() + 1)
        return std::nullopt;
    // The comparison starts at the second character, so the drive letter itself is not compared
    // here.
    if (!startsWithIgnoringAsciiCase(executable.substr(1), kJobsBelowDrive))
        return std::nullopt;
    const std::size_t idStart = 1 + kJobsBelowDrive.size();
    const std::size_t idEnd = executable.find(L'\\', idStart);
    if (idEnd == std::wstring_view::npos)
        return std::nullopt;
    const std::size_t idLength = idEnd - idStart;
    // The job id is 1 to kMaxJobIdLength decimal digits, such as 42 in a path ending
    // "jobs\42\app\..." plus the executable name.
    if (idLength < 1 || idLength > kMaxJobIdLength)
        return std::nullopt;
    for (std::size_t i = idStart; i < idEnd; ++i) {
        if (executable[i] < L'0' || executable[i] > L'9')
            return std::nullopt;
    }
    // Everything after the id must be exactly the executable's place in the job, so a deeper or
    // differently named executable gives nothing.
    if (!equalsIgnoringAsciiCase(executable.substr(idEnd), kExecutableInJob))
        return std::nullopt;

    BridgeLayout layout;
    const std::wstring drive(executable.substr(0, 2)); // "D:"
    layout.driveRoot = drive + L"\\";
    layout.ancestors = {
        layout.driveRoot,
        drive + L"\\cache",
        drive + L"\\cache\\pelloran-desktop-bridge",
        drive + L"\\cache\\pelloran-desktop-bridge\\jobs",
    };
    layout.jobFolder = std::wstring(executable.substr(0, idEnd));
    layout.appFolder = layout.jobFolder + L"\\app";
    layout.debugFolder = layout.jobFolder + L"\\pelloran-debug";
    return layout;
}

std::wstring traceFilePath(std::wstring_view debugFolder, std::uint32_t processId)
{
    return std::wstring(debugFolder) + L"\\startup-native-" + std::to_wstring(processId) + L".jsonl";
}

std::size_t formatLine(char (&buffer)[kLineBufferSize], std::uint32_t seq, unsigned stage,
                       const UtcTime &utc, std::uint64_t elapsedMillis, std::uint32_t processId)
{
    const std::optional<StageName> name = stageName(stage);
    if (!name)
        return 0;
    // elapsedMillis is multiplied by 1000 for the elapsedMicros field, so the value stays in whole
    // milliseconds.
    const int length = std::snprintf(
        buffer, kLineBufferSize,
        "{\"seq\":%" PRIu32 ",\"stage\":\"%s\",\"phase\":\"%s\","
        "\"utc\":\"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ\",\"elapsedMicros\":%" PRIu64
        ",\"pid\":%" PRIu32 "}\n",
        seq, name->stage, name->phase, utc.year, utc.month, utc.day, utc.hour, utc.minute,
        utc.second, utc.milliseconds, elapsedMillis * 1000u, processId);
    // snprintf reports the length it wanted: a cut line is refused, not written.
    if (length <= 0 || std::size_t(length) >= kLineBufferSize)
        return 0;
    return std::size_t(length);
}

Bookkeeping::Next Bookkeeping::next(unsigned stage) const
{
    // A stage outside the table, a reached line cap or a stage whose bit is already set is
    // skipped, so each stage is written at most once.
    if (stage >= kStageCount || m_linesWritten >= kMaxLines || (m_stagesWritten & (1u << stage)))
        return Next::Skip;
    // Before any attempt the caller must check first, then report opened or closeForGood.
    if (!m_attempted)
        return Next::CheckFirst;
    return m_open ? Next::Write : Next::Skip;
}

void Bookkeeping::opened()
{
    m_attempted = true;
    m_open = true;
}

bool Bookkeeping::written(unsigned stage)
{
    m_stagesWritten |= 1u << stage;
    ++m_linesWritten;
    // Returns true once the cap is reached, so the caller can close; next skips from then on
    // anyway.
    return m_linesWritten >= kMaxLines;
}

void Bookkeeping::closeForGood()
{
    m_attempted = true;
    // Also marked as attempted, so next returns Skip for good instead of asking to check again.
    m_open = false;
}

} // namespace startup_trace
