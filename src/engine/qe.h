/* The UI engine's C interface. A host creates an engine from its project, asks for a view
 * controller (which runs the application's entry), hosts the controller's view and hands it
 * window messages; native plug-ins talk to the application over named message channels.
 *
 * Everything here is called on the process's first thread, the one that runs the event loop.
 * Strings are UTF-8; binary messages are byte buffers that the callee copies if it keeps them. */
#ifndef QE_H
#define QE_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(QE_BUILDING_ENGINE)
#    define QE_EXPORT __declspec(dllexport)
#  else
#    define QE_EXPORT __declspec(dllimport)
#  endif
#else
#  define QE_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QeEngine QeEngine;
typedef struct QeViewController QeViewController;
typedef struct QeView QeView;
typedef struct QePluginRegistrar QePluginRegistrar;
typedef struct QeMessenger QeMessenger;
typedef struct QeResponseHandle QeResponseHandle;

/* What an engine is made from. Relative paths are resolved against the folder of the running
 * executable. */
typedef struct QeEngineProject {
    size_t struct_size; /* sizeof(QeEngineProject) */
    const char *assets_path;
    /* Handed to ICU when the file exists; otherwise ICU keeps the data it was built with. */
    const char *icu_data_path;
    const char *app_library_path;
    /* NULL or empty: the application's default entry, QE_APP_DEFAULT_ENTRY. */
    const char *entry_name;
    int entry_argument_count;
    const char *const *entry_arguments;
    int32_t options[3]; /* all 0: the engine's defaults */
} QeEngineProject;

/* Loads the application library and resolves its entry. NULL when the library is missing or
 * cannot be loaded, or when it has no such entry. Creates the toolkit's application object when
 * the process has none yet. */
QE_EXPORT QeEngine *qe_engine_create(const QeEngineProject *project);
QE_EXPORT void qe_engine_destroy(QeEngine *engine);

/* The callback runs once, right after the engine has rendered its next frame, then is
 * forgotten. A hidden view still renders (off screen), so a host can show its window from here. */
typedef void (*QeFrameCallback)(void *user_data);
QE_EXPORT void qe_engine_set_next_frame_callback(QeEngine *engine, QeFrameCallback callback,
                                                 void *user_data);
QE_EXPORT void qe_engine_reload_system_fonts(QeEngine *engine);
/* One registrar per plug-in name, made on first request and owned by the engine. */
QE_EXPORT QePluginRegistrar *qe_engine_get_plugin_registrar(QeEngine *engine,
                                                            const char *plugin_name);
/* Plug-ins by name: the shared library of that name in the executable's folder (lib<name>.so,
 * <name>.dll), loaded at the first request and kept for the rest of the process. */
/* Calls the plug-in's <Name>RegisterWithRegistrar with its registrar, <Name> being the name in
 * camel case ("deep_link_plugin": DeepLinkPluginRegisterWithRegistrar). False, with a warning,
 * when the library or that entry is missing. */
QE_EXPORT bool qe_engine_register_plugin(QeEngine *engine, const char *plugin_name);
/* Another export of a plug-in, for a host's step before it creates the engine; NULL when the
 * library or the export is missing. */
QE_EXPORT void *qe_plugin_get_symbol(const char *plugin_name, const char *symbol_name);

/* Takes over the engine in every case, so the host never destroys it after this call. Makes the
 * view (width and height in physical pixels) and runs the application's entry in it. NULL, with
 * the engine destroyed, when the entry fails. */
QE_EXPORT QeViewController *qe_view_controller_create(int width, int height, QeEngine *engine);
/* Ends the application's view and the engine. */
QE_EXPORT void qe_view_controller_destroy(QeViewController *controller);
QE_EXPORT QeEngine *qe_view_controller_get_engine(QeViewController *controller);
QE_EXPORT QeView *qe_view_controller_get_view(QeViewController *controller);
/* Schedules a frame even when nothing changed, so a pending next-frame callback runs. */
QE_EXPORT void qe_view_controller_force_redraw(QeViewController *controller);
/* Offers a message of the host's top-level window to the engine and its plug-ins first. True
 * when one of them handled it; *result then holds the answer for the window system. */
QE_EXPORT bool qe_view_controller_handle_top_level_window_message(
    QeViewController *controller, void *window, uint32_t message, uintptr_t wparam,
    intptr_t lparam, intptr_t *result);

/* The view's native window (an HWND on Windows, the window id elsewhere). */
QE_EXPORT uintptr_t qe_view_get_native_window(QeView *view);

/* For hosts without a window layer of their own: the view becomes the top-level window, hidden,
 * with the title and origin given in logical units; its size is the controller's. */
QE_EXPORT bool qe_view_open_as_window(QeView *view, const char *title, int x, int y);
/* Shows the window normally; true when it was visible before. */
QE_EXPORT bool qe_view_reveal(QeView *view);
/* Runs the event loop until the last window is closed; returns the loop's exit code. */
QE_EXPORT int qe_run_event_loop(void);

/* An error that escapes an event handler or a slot is caught where the engine's application
 * object delivers events; the event counts as not handled and the event loop goes on. The
 * callback runs inside that catch, so a C++ callee learns the error from std::current_exception();
 * it must not throw. Without a callback (NULL) the error is written to the console. Process-wide;
 * only an application object that an engine made catches. */
typedef void (*QeEventErrorCallback)(void *user_data);
QE_EXPORT void qe_set_event_error_callback(QeEventErrorCallback callback, void *user_data);

/* The DPI of a monitor (an HMONITOR on Windows); 96 when it cannot be told. */
QE_EXPORT unsigned qe_monitor_dpi(void *monitor);

/* Plug-ins: each registers itself through the registrar the host hands it. */
QE_EXPORT QeMessenger *qe_plugin_registrar_get_messenger(QePluginRegistrar *registrar);
QE_EXPORT QeView *qe_plugin_registrar_get_view(QePluginRegistrar *registrar);

/* Named channels between the application and the plug-ins. A messenger is one side: a message
 * sent on one side reaches the callback that the other side set for the channel, always on a
 * later turn of the event loop, never inside the send. Every message that reaches a callback
 * must be answered exactly once with qe_messenger_send_response (an empty answer is allowed). A
 * message to a channel without a callback is answered with an empty reply. The reply callback
 * runs exactly once per sent message: with the answer, or, when the engine ends first, with a
 * NULL reply (an answer, even an empty one, is never NULL), so the sender can let go of
 * user_data. */
typedef void (*QeMessageCallback)(QeMessenger *messenger, const uint8_t *message, size_t size,
                                  QeResponseHandle *response, void *user_data);
typedef void (*QeReplyCallback)(const uint8_t *reply, size_t size, void *user_data);
QE_EXPORT bool qe_messenger_send(QeMessenger *messenger, const char *channel,
                                 const uint8_t *message, size_t size, QeReplyCallback reply,
                                 void *user_data);
/* A NULL callback removes the channel's callback. */
QE_EXPORT void qe_messenger_set_callback(QeMessenger *messenger, const char *channel,
                                         QeMessageCallback callback, void *user_data);
QE_EXPORT void qe_messenger_send_response(QeMessenger *messenger, QeResponseHandle *response,
                                          const uint8_t *data, size_t size);

/* The application side. The application library exports its entry under this name. */
#define QE_APP_DEFAULT_ENTRY "qe_app_main"

typedef struct QeAppEnvironment {
    size_t struct_size; /* sizeof(QeAppEnvironment) */
    int argument_count;
    const char *const *arguments; /* the launch arguments, without the program name */
    const char *assets_path;      /* absolute */
    QeMessenger *messenger;       /* the application's side of the channels */
    /* The toolkit widget (a QWidget) that the application fills. It belongs to the engine; the
     * application puts one child into it and keeps no pointer past the view's end. */
    void *root_widget;
} QeAppEnvironment;

/* Runs once per view controller, on the event loop, and returns as soon as the application has
 * started (it may go on asynchronously). Non-zero makes the controller's creation fail. */
typedef int (*QeAppEntry)(const QeAppEnvironment *environment);

#ifdef __cplusplus
}
#endif

#endif /* QE_H */
