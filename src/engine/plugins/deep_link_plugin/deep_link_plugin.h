/* The deep-link plug-in: the links of the program's URL schemes ("trelvix:" and "olmuth:") for
 * the application, the one the program was started with and every later one.
 *
 * Requests go to DEEP_LINK_PLUGIN_CHANNEL as UTF-8 JSON objects:
 *   {"method": "getInitialLink"}
 *       Answered with {"link": "<the start link>"} or {"link": null}. The same answer every time.
 *   {"method": "listen"}
 *       Answered with {"listening": true}. Until the first of these, later links are kept; then
 *       they follow as events, the kept ones first, in the order they came.
 * Anything else is answered with {"error": "unknown method"}.
 *
 * Events go from the plug-in to the application on DEEP_LINK_PLUGIN_EVENT_CHANNEL and need no
 * more than an empty answer:
 *   {"event": "link", "link": "<link>"}
 * Links are passed on as they came; the application parses them and drops what it cannot use.
 *
 * On Linux the start link is the first launch argument with one of the two schemes. Later links
 * come from later starts of the program: the first program of the user listens on a local socket
 * of the user's runtime folder, and a later start with a link hands the link over there and ends
 * (DeepLinkPluginHandOverToRunningInstance). There is one plug-in per process; registering it
 * again replaces the earlier registration. */
#ifndef DEEP_LINK_PLUGIN_H
#define DEEP_LINK_PLUGIN_H

#include <stdbool.h>

#if defined(_WIN32)
#  if defined(DEEP_LINK_PLUGIN_BUILDING)
#    define DEEP_LINK_PLUGIN_EXPORT __declspec(dllexport)
#  else
#    define DEEP_LINK_PLUGIN_EXPORT __declspec(dllimport)
#  endif
#else
#  define DEEP_LINK_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define DEEP_LINK_PLUGIN_CHANNEL "quorrel/deep_links"
#define DEEP_LINK_PLUGIN_EVENT_CHANNEL "quorrel/deep_link_events"

#ifdef __cplusplus
extern "C" {
#endif

/* As in qe.h; declared here too so that the channel names can be read without the engine. */
typedef struct QePluginRegistrar QePluginRegistrar;

DEEP_LINK_PLUGIN_EXPORT void DeepLinkPluginRegisterWithRegistrar(QePluginRegistrar *registrar);

/* For the host, before it creates the engine, with the launch arguments (without the program
 * name). When one of them is a link of the program's schemes and a program of the user is
 * already running, the link is handed to that program and the answer is true: the host then ends
 * with exit code 0 and opens no window. Otherwise false, and the link becomes this program's
 * start link. Waits at most a few seconds for the running program; needs no event loop. */
DEEP_LINK_PLUGIN_EXPORT bool DeepLinkPluginHandOverToRunningInstance(int argument_count,
                                                                     const char *const *arguments);

#ifdef __cplusplus
}
#endif

#endif /* DEEP_LINK_PLUGIN_H */
