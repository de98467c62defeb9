// A registrar per plug-in name for a stand-in engine whose channel side names none yet; a static
// library member, so a definition of the channel side wins.
#include "fake_engine.h"

#include <map>
#include <string>

extern "C" {

QePluginRegistrar *qe_engine_get_plugin_registrar(QeEngine *, const char *plugin_name)
{
    static std::map<std::string, int> registrars;
    fake_engine::log(std::string("qe_engine_get_plugin_registrar ") + plugin_name);
    return reinterpret_cast<QePluginRegistrar *>(&registrars[plugin_name]);
}

} // extern "C"
