/*
 * Finds exports of the plug-in libraries stored beside the executable. The executable's folder is
 * read, the plug-in name becomes <folder><name>.dll, and that library is loaded and searched for
 * the symbol.
 */
#include "native_plugins.h"

#include <windows.h>

#include <string>

namespace {

std::wstring executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        // GetModuleFileNameW returns the buffer size when the path was cut short, so a length
        // equal to the size doubles the buffer and retries: 260, then 520, then 1040 characters.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

} // namespace

void *nativePluginSymbol(const char *pluginName, const char *symbolName)
{
    std::wstring file = executableFolder();
    // Each char is widened on its own, so only ASCII names keep their characters.
    for (const char *c = pluginName; *c; ++c)
        file.push_back(wchar_t(*c));
    file += L".dll";
    // Loaded for the rest of the process: the engine holds the plug-in's callbacks.
    HMODULE module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(module, symbolName));
}
