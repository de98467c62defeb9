/* The URL plug-in: opens web addresses in the user's default browser for the application.
 *
 * Channel URL_OPEN_PLUGIN_CHANNEL; the message is UTF-8 JSON {"url": "<address>"}, the reply
 * {"opened": true} or {"opened": false}. Only http and https addresses with a host are opened;
 * anything else is answered with false and starts nothing. */
#ifndef URL_OPEN_PLUGIN_H
#define URL_OPEN_PLUGIN_H

#include "qe.h"

#if defined(_WIN32)
#  if defined(URL_OPEN_PLUGIN_BUILDING)
#    define URL_OPEN_PLUGIN_EXPORT __declspec(dllexport)
#  else
#    define URL_OPEN_PLUGIN_EXPORT __declspec(dllimport)
#  endif
#else
#  define URL_OPEN_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define URL_OPEN_PLUGIN_CHANNEL "quorrel/url_open"

#ifdef __cplusplus
extern "C" {
#endif

URL_OPEN_PLUGIN_EXPORT void UrlOpenPluginRegisterWithRegistrar(QePluginRegistrar *registrar);

#ifdef __cplusplus
}
#endif

#endif /* URL_OPEN_PLUGIN_H */
