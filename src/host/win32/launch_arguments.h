// The launch arguments as the engine takes them: UTF-8, without the program name.
#pragma once

#include <string>
#include <vector>

// The UTF-8 form of a UTF-16 string; empty for a null string and for one that cannot be
// converted (an unpaired surrogate).
std::string utf8FromWide(const wchar_t *text);

// The words of the process's command line after the program name, by the Windows rules, each
// converted on its own so a broken one stays an empty word in its place.
std::vector<std::string> collectLaunchArguments();
