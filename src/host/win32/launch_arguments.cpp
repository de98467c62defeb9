/*
 * Converts UTF-16 text to the UTF-8 the engine takes and splits the process's command line into
 * converted words.
 */
#include "launch_arguments.h"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

std::string utf8FromWide(const wchar_t *text)
{
    if (!text)
        return {};
    // The first call only measures, with the terminator counted because of -1: "ab" gives size 3,
    // so 2 bytes are reserved for the text itself.
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    const int length = size - 1;
    if (length <= 0)
        return {};
    std::string result(size_t(length), '\0');
    // Passing the character count instead of -1 converts without the terminator, so exactly length
    // bytes fill the string.
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, int(wcslen(text)),
                                            result.data(), length, nullptr, nullptr);
    if (written <= 0)
        return {};
    return result;
}

std::vector<std::string> collectLaunchArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words)
        return arguments;
    // Index 0 is the program name and is skipped; the array from CommandLineToArgvW is released
    // with LocalFree.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromWide(words[i]));
    LocalFree(words);
    return arguments;
}
