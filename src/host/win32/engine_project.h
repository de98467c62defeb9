// What the host makes its engine from (paths relative to the executable's folder).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct EngineProject
{
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring appLibraryPath;
    std::string entryName;
    std::vector<std::string> entryArguments;
    std::array<int32_t, 3> options{};
};
