/*
 * Reads test settings from environment variables prefixed QUORREL_FAKE_ENGINE_ and appends each
 * call-log line to the file the LOG setting names, reopening it for every line.
 */
#include "fake_engine.h"

#include <windows.h>

#include <cstdlib>
#include <cstdio>

namespace fake_engine {

std::string setting(const char *name)
{
    const std::string variable = std::string("QUORREL_FAKE_ENGINE_") + name;
    const char *value = std::getenv(variable.c_str());
    return value ? std::string(value) : std::string();
}

void log(const std::string &line)
{
    // Read once per process.
    static const std::string path = setting("LOG");
    if (path.empty())
        return;
    FILE *file = std::fopen(path.c_str(), "ab");
    if (!file)
        return;
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
}

} // namespace fake_engine
