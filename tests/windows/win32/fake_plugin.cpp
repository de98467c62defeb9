// A plug-in library that only logs: its registration with the registrar it was handed and, for
// the deep-link plug-in, the hand-over question with its arguments (answered "not handed over").
// Built once per plug-in name (FAKE_PLUGIN_NAME, FAKE_PLUGIN_ENTRY).
#include "fake_engine.h"

#include <windows.h>

#include <cstdio>
#include <string>

extern "C" __declspec(dllexport) void FAKE_PLUGIN_ENTRY(QePluginRegistrar *registrar)
{
    char pointer[32];
    std::snprintf(pointer, sizeof(pointer), "%p", static_cast<void *>(registrar));
    fake_engine::log(std::string("plugin ") + FAKE_PLUGIN_NAME + " registered " + pointer);
}

#ifdef FAKE_PLUGIN_HAND_OVER
extern "C" __declspec(dllexport) bool DeepLinkPluginHandOverToRunningInstance(
    int argument_count, const char *const *arguments)
{
    std::string line = "plugin deep_link_plugin hand-over " + std::to_string(argument_count);
    for (int i = 0; i < argument_count; ++i)
        line += std::string(" [") + arguments[i] + "]";
    fake_engine::log(line);
    return fake_engine::setting("HAND_OVER") == "1";
}
#endif
