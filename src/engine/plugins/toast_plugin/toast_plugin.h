/* The toast plug-in: the operating system's notifications for the application.
 *
 * Requests go to TOAST_PLUGIN_CHANNEL as UTF-8 JSON objects; each is answered with a JSON object
 * {"ok": true} or {"ok": false, "error": "<text>"}:
 *   {"method": "initialize", "appUserModelId": s, "displayName": s, "iconPath": s,
 *    "activatorClassId": s}
 *       Must come first. "ok" false means the system's notifications cannot be used; the
 *       plug-in then wrote the reason to standard error.
 *   {"method": "show", "xml": s, "tag": s, "group": s}
 *       Shows a toast document (<toast launch="..."><visual><binding><text>first line</text>
 *       <text>second line</text>...). A toast with the tag and group of a shown one replaces it.
 *   {"method": "clear"}
 *       Takes every toast of the application away.
 * Anything else is answered with "ok" false.
 *
 * Events go from the plug-in to the application on TOAST_PLUGIN_EVENT_CHANNEL, as JSON objects
 * that need no more than an empty answer:
 *   {"event": "activated", "launch": s}      the user clicked the toast; s is its launch value
 *   {"event": "dismissed", "tag": s, "group": s,
 *    "reason": "userCanceled" | "applicationHidden" | "timedOut"}
 *
 * On Linux the toasts go to the desktop's notification service (org.freedesktop.Notifications on
 * the session bus); the activator class id has no meaning there. */
#ifndef TOAST_PLUGIN_H
#define TOAST_PLUGIN_H

#include "qe.h"

#if defined(_WIN32)
#  if defined(TOAST_PLUGIN_BUILDING)
#    define TOAST_PLUGIN_EXPORT __declspec(dllexport)
#  else
#    define TOAST_PLUGIN_EXPORT __declspec(dllimport)
#  endif
#else
#  define TOAST_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

#define TOAST_PLUGIN_CHANNEL "quorrel/toast"
#define TOAST_PLUGIN_EVENT_CHANNEL "quorrel/toast_events"

#ifdef __cplusplus
extern "C" {
#endif

TOAST_PLUGIN_EXPORT void ToastPluginRegisterWithRegistrar(QePluginRegistrar *registrar);

#ifdef __cplusplus
}
#endif

#endif /* TOAST_PLUGIN_H */
