// Starts a program with a command line that a Linux shell cannot hand over, and with chosen
// standard handles left out, then ends with the program's exit code:
//   launcher [--null-stdout] [--null-stderr] <program> <arguments...>
// In the arguments, \uXXXX stands for that UTF-16 unit (an unpaired surrogate too). The program
// gets at most 60 seconds.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring unescape(const std::wstring &text)
{
    std::wstring result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 5 < text.size() && text[i + 1] == L'u') {
            result.push_back(wchar_t(std::wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16)));
            i += 5;
            continue;
        }
        result.push_back(text[i]);
    }
    return result;
}

// The Windows rules for one word of a command line.
std::wstring quoted(const std::wstring &word)
{
    if (!word.empty() && word.find_first_of(L" \t\"") == std::wstring::npos)
        return word;
    std::wstring result = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            result.append(backslashes * 2 + 1, L'\\');
        else
            result.append(backslashes, L'\\');
        backslashes = 0;
        result.push_back(c);
    }
    result.append(backslashes * 2, L'\\');
    result.push_back(L'"');
    return result;
}

HANDLE inheritable(DWORD which)
{
    HANDLE handle = GetStdHandle(which);
    if (!handle || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
    return copy;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    bool nullOutput = false;
    bool nullError = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::wstring option = argv[first];
        if (option == L"--null-stdout")
            nullOutput = true;
        else if (option == L"--null-stderr")
            nullError = true;
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: launcher [--null-stdout] [--null-stderr] program args...\n");
        return 125;
    }
    std::wstring commandLine = quoted(argv[first]);
    for (int i = first + 1; i < argc; ++i)
        commandLine += L" " + quoted(unescape(argv[i]));

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(STD_INPUT_HANDLE);
    startup.hStdOutput = nullOutput ? nullptr : inheritable(STD_OUTPUT_HANDLE);
    startup.hStdError = nullError ? nullptr : inheritable(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[first], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        std::fprintf(stderr, "CreateProcessW failed: %lu\n", GetLastError());
        return 126;
    }
    if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 124);
        WaitForSingleObject(process.hProcess, 5000);
        return 124;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    return int(exitCode);
}
