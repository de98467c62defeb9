#include "engine_internal.h"
#include "engine_view.h"
#include "messenger.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QThread>

#include <unicode/udata.h>
#include <unicode/utypes.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cctype>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// QApplication keeps references to these for its whole life, and the engine may make it again.
int g_argc = 1;
char g_programName[] = "trelvix_quorrel";
char *g_argv[] = {g_programName, nullptr};

QApplication *g_ownApplication = nullptr;
int g_liveEngines = 0;

QeEventErrorCallback g_eventErrorCallback = nullptr;
void *g_eventErrorUserData = nullptr;

// An exception that escapes an event handler or a slot would unwind through the toolkit's event
// loop and end the process. It is caught where each event is delivered, handed to the callback
// and the event counts as not handled; the loop goes on with the next event.
class EngineApplication final : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            handleEventError(event);
        }
        return false;
    }

private:
    // Runs inside the catch, so the callback can ask std::current_exception().
    static void handleEventError(const QEvent *event)
    {
        if (const QeEventErrorCallback callback = g_eventErrorCallback) {
            try {
                callback(g_eventErrorUserData);
                return;
            } catch (...) {
                // Falls through: the console gets the original error at least.
            }
        }
        try {
            throw;
        } catch (const std::exception &error) {
            qCritical("qengine: an event handler threw (event type %d): %s", int(event->type()),
                      error.what());
        } catch (...) {
            qCritical("qengine: an event handler threw (event type %d)", int(event->type()));
        }
    }
};

QString executableFolder()
{
#if defined(_WIN32)
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    return QFileInfo(QString::fromWCharArray(path.data(), int(length))).absolutePath();
#else
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath())
        .absolutePath();
#endif
}

QString resolvedPath(const QDir &base, const char *path)
{
    if (!path || !*path)
        return QString();
    return QDir::cleanPath(base.absoluteFilePath(QString::fromUtf8(path)));
}

// ICU takes a data file only before it first needs its data, and only once per process.
void handIcuData(const QString &path)
{
    static bool handed = false;
    if (handed || path.isEmpty() || !QFileInfo(path).isFile())
        return;
    auto file = std::make_unique<QFile>(path);
    uchar *data = file->open(QIODevice::ReadOnly) ? file->map(0, file->size()) : nullptr;
    if (!data) {
        qWarning("qengine: cannot read the ICU data file \"%s\"", qUtf8Printable(path));
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    udata_setCommonData(data, &status);
    if (U_FAILURE(status)) {
        qWarning("qengine: ICU did not take the data file \"%s\" (%s)", qUtf8Printable(path),
                 u_errorName(status));
        return;
    }
    // ICU reads the mapping for the rest of the process.
    file.release();
    handed = true;
}

bool ensureApplication()
{
    QCoreApplication *existing = QCoreApplication::instance();
    if (!existing) {
        g_ownApplication = new EngineApplication(g_argc, g_argv);
        return true;
    }
    if (!qobject_cast<QApplication *>(existing)) {
        qWarning("qengine: the process's application object is not a QApplication");
        return false;
    }
    return true;
}

// Ends the application object the engine made once no engine needs it, but never from inside
// its own event loop.
void releaseApplicationIfUnused()
{
    if (g_liveEngines > 0 || !g_ownApplication || QThread::currentThread()->loopLevel() > 0)
        return;
    delete std::exchange(g_ownApplication, nullptr);
}

// The application library stays loaded for the rest of the process: its widgets' meta-objects,
// posted events and static registrations may outlive every engine.
QeAppEntry loadEntry(const QString &libraryPath, const char *entryName)
{
    const QString nativePath = QDir::toNativeSeparators(libraryPath);
    const char *name = (entryName && *entryName) ? entryName : QE_APP_DEFAULT_ENTRY;
#if defined(_WIN32)
    HMODULE library = LoadLibraryW(reinterpret_cast<const wchar_t *>(nativePath.utf16()));
    if (!library) {
        qWarning("qengine: cannot load the application library \"%s\" (error %lu)",
                 qUtf8Printable(nativePath), GetLastError());
        return nullptr;
    }
    auto *entry = reinterpret_cast<QeAppEntry>(GetProcAddress(library, name));
#else
    void *library = dlopen(QFile::encodeName(nativePath).constData(), RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        qWarning("qengine: cannot load the application library \"%s\": %s",
                 qUtf8Printable(nativePath), error ? error : "unknown error");
        return nullptr;
    }
    auto *entry = reinterpret_cast<QeAppEntry>(dlsym(library, name));
#endif
    if (!entry)
        qWarning("qengine: the application library \"%s\" has no entry \"%s\"",
                 qUtf8Printable(nativePath), name);
    return entry;
}

// "deep_link_plugin" -> "DeepLinkPlugin"
std::string camelCase(const char *name)
{
    std::string result;
    bool upper = true;
    for (const char *c = name; *c; ++c) {
        if (*c == '_') {
            upper = true;
            continue;
        }
        result += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
        upper = false;
    }
    return result;
}

// Plug-in libraries stay loaded for the rest of the process, like the application library: their
// channels' handlers may run until the last event is delivered.
void *pluginSymbol(const char *pluginName, const char *symbolName)
{
    if (!pluginName || !*pluginName || !symbolName || !*symbolName)
        return nullptr;
    static std::map<std::string, void *> libraries;
    void *&library = libraries[pluginName];
#if defined(_WIN32)
    const QString path = QDir::toNativeSeparators(
        executableFolder() + QLatin1Char('/') + QString::fromUtf8(pluginName) + QStringLiteral(".dll"));
    if (!library)
        library = LoadLibraryW(reinterpret_cast<const wchar_t *>(path.utf16()));
    if (!library) {
        qWarning("qengine: cannot load the plug-in \"%s\" (error %lu)", qUtf8Printable(path),
                 GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), symbolName));
#else
    const QString path = executableFolder() + QStringLiteral("/lib") +
                         QString::fromUtf8(pluginName) + QStringLiteral(".so");
    if (!library)
        library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        qWarning("qengine: cannot load the plug-in \"%s\": %s", qUtf8Printable(path),
                 error ? error : "unknown error");
        return nullptr;
    }
    return dlsym(library, symbolName);
#endif
}

} // namespace

QeEngine::QeEngine()
    : messengers(std::make_unique<quorrel::engine::MessengerHub>())
{
    ++g_liveEngines;
}

QeEngine::~QeEngine()
{
    registrars.clear();
    messengers.reset();
    --g_liveEngines;
    releaseApplicationIfUnused();
}

void QeEngine::runFrameCallback()
{
    const QeFrameCallback callback = std::exchange(frameCallback, nullptr);
    void *const userData = std::exchange(frameUserData, nullptr);
    if (controller && controller->view.widget)
        controller->view.widget->setFrameWanted(false);
    if (callback)
        callback(userData);
}

extern "C" {

QeEngine *qe_engine_create(const QeEngineProject *project)
{
    if (!project || project->struct_size < sizeof(QeEngineProject)) {
        qWarning("qengine: no usable engine project");
        return nullptr;
    }
    const QDir base(executableFolder());
    // Before the toolkit starts, which may already ask ICU for data.
    handIcuData(resolvedPath(base, project->icu_data_path));
    if (!ensureApplication())
        return nullptr;

    const QString libraryPath = resolvedPath(base, project->app_library_path);
    if (libraryPath.isEmpty())
        qWarning("qengine: the engine project names no application library");
    const QeAppEntry entry =
        libraryPath.isEmpty() ? nullptr : loadEntry(libraryPath, project->entry_name);
    if (!entry) {
        releaseApplicationIfUnused();
        return nullptr;
    }

    auto *engine = new QeEngine();
    engine->entry = entry;
    engine->assetsPath = resolvedPath(base, project->assets_path);
    const int count = project->entry_arguments ? project->entry_argument_count : 0;
    for (int i = 0; i < count; ++i) {
        const char *argument = project->entry_arguments[i];
        engine->arguments.emplace_back(argument ? argument : "");
    }
    return engine;
}

void qe_engine_destroy(QeEngine *engine)
{
    if (!engine)
        return;
    if (engine->controller) {
        qWarning("qengine: an engine that a view controller took over ends with the controller");
        return;
    }
    delete engine;
}

void qe_engine_set_next_frame_callback(QeEngine *engine, QeFrameCallback callback, void *user_data)
{
    if (!engine)
        return;
    engine->frameCallback = callback;
    engine->frameUserData = callback ? user_data : nullptr;
    if (engine->controller && engine->controller->view.widget)
        engine->controller->view.widget->setFrameWanted(callback != nullptr);
}

void qe_engine_reload_system_fonts(QeEngine *engine)
{
    // Nothing to do: Qt has no public call to re-read the system's font list, and the fonts it
    // has not looked up yet come from the system's font configuration, which sees newly
    // installed fonts by itself.
    Q_UNUSED(engine);
}

QePluginRegistrar *qe_engine_get_plugin_registrar(QeEngine *engine, const char *plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    auto &registrar = engine->registrars[plugin_name];
    if (!registrar) {
        registrar = std::make_unique<QePluginRegistrar>();
        registrar->engine = engine;
        registrar->name = plugin_name;
    }
    return registrar.get();
}

bool qe_engine_register_plugin(QeEngine *engine, const char *plugin_name)
{
    if (!engine || !plugin_name || !*plugin_name)
        return false;
    using Register = void (*)(QePluginRegistrar *);
    const std::string entryName = camelCase(plugin_name) + "RegisterWithRegistrar";
    auto *entry = reinterpret_cast<Register>(pluginSymbol(plugin_name, entryName.c_str()));
    if (!entry) {
        qWarning("qengine: the plug-in \"%s\" has no entry \"%s\"", plugin_name,
                 entryName.c_str());
        return false;
    }
    entry(qe_engine_get_plugin_registrar(engine, plugin_name));
    return true;
}

void *qe_plugin_get_symbol(const char *plugin_name, const char *symbol_name)
{
    return pluginSymbol(plugin_name, symbol_name);
}

QeMessenger *qe_plugin_registrar_get_messenger(QePluginRegistrar *registrar)
{
    return registrar ? registrar->engine->messengers->pluginSide() : nullptr;
}

QeView *qe_plugin_registrar_get_view(QePluginRegistrar *registrar)
{
    if (!registrar || !registrar->engine->controller)
        return nullptr;
    return &registrar->engine->controller->view;
}

unsigned qe_monitor_dpi(void *monitor)
{
    constexpr unsigned unknown = 96;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return unknown;
    // The monitor comes from outside: only a screen the toolkit knows is asked.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (monitor) {
        screen = nullptr;
        for (QScreen *candidate : QGuiApplication::screens()) {
            if (candidate == monitor)
                screen = candidate;
        }
    }
    if (!screen)
        return unknown;
    // Sizes from the host are physical pixels, which the view divides by the pixel ratio again.
    const qreal dpi = screen->logicalDotsPerInch() * screen->devicePixelRatio();
    return dpi > 0 ? unsigned(qRound(dpi)) : unknown;
}

void qe_set_event_error_callback(QeEventErrorCallback callback, void *user_data)
{
    g_eventErrorCallback = callback;
    g_eventErrorUserData = callback ? user_data : nullptr;
}

int qe_run_event_loop(void)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("qengine: no engine has been created, so there is no event loop to run");
        return 1;
    }
    return QApplication::exec();
}

} // extern "C"
