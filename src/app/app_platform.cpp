/*
 * Builds the platform seams of the running program and hands them out. createSystem makes each
 * concrete part in turn: the preferences store depends on whether a roaming folder is known, and
 * the folder picker depends on the shell platform. HTTP clients come from a factory and are made
 * only when first asked for: http() makes one shared client on its first call, and newHttpClient()
 * adds one owned client per call. The accessors and newNativePlatformShell lend out references to
 * parts this object owns, so everything that uses them must be gone before it is.
 */
#include "app_platform.h"

#include "shell/dialog_directory_picker.h"
#include "shell/widget_main_window_activator.h"

#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/credential_store.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/directory_picker.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/main_window_activator.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/preferences_store.h"
#include "core/platform/process_runner.h"
#include "core/platform/system_brightness.h"
#include "core/platform/url_opener.h"
#include "core/shell/powershell_directory_picker.h"

#include <QCoreApplication>
#include <QDir>

#include <utility>

namespace quorrel::app {

AppPlatform::AppPlatform(Parts parts)
    : m_parts(std::move(parts))
{
    // Q_ASSERT checks only in debug builds. The accessors dereference these parts without a check,
    // so a missing part shows up as a null dereference on first use. shellPlatform is a plain
    // value with a default and is not checked.
    Q_ASSERT(m_parts.files && m_parts.environment && m_parts.paths && m_parts.info &&
             m_parts.clock && m_parts.processes && m_parts.preferences && m_parts.credentials &&
             m_parts.urlOpener && m_parts.deepLinks && m_parts.windowActivator &&
             m_parts.directoryPicker && m_parts.systemBrightness && m_parts.httpClients &&
             m_parts.exitProcess);
}

AppPlatform::~AppPlatform() = default;

std::optional<QString> AppPlatform::preferencesFilePath(const core::PlatformPaths &paths)
{
    // The folder comes from the given paths and is not checked to exist.
    const QString root = paths.roamingAppDataFolder();
    // Neither the temporary folder nor the working folder is the user's own.
    if (root.trimmed().isEmpty())
        return std::nullopt;
    // Joins with '/', so a root "R" gives "R/<company>/<product>/preferences.json", using the
    // three class constants.
    return QDir(root).filePath(QLatin1String(companyFolderName) + QLatin1Char('/') +
                               QLatin1String(productFolderName) + QLatin1Char('/') +
                               QLatin1String(preferencesFileName));
}

std::unique_ptr<core::PreferencesStore>
AppPlatform::createPreferences(core::FileSystem &files, const core::PlatformPaths &paths)
{
    if (const std::optional<QString> path = preferencesFilePath(paths))
        return std::make_unique<core::JsonFilePreferencesStore>(files, *path);
    // Logged on every call to this function, and createSystem calls it once.
    core::KxLogger::warning(QStringLiteral(
        "No per-user application data folder is known; preferences are kept for this run only."));
    return std::make_unique<core::InMemoryPreferencesStore>();
}

std::unique_ptr<AppPlatform>
AppPlatform::createSystem(std::unique_ptr<core::UrlOpener> urlOpener,
                          std::unique_ptr<core::DeepLinkSource> deepLinks, QWidget *rootWidget)
{
    Parts parts;
    parts.files = std::make_unique<core::LocalFileSystem>();
    parts.environment = std::make_unique<core::SystemEnvironment>();
    parts.paths = std::make_unique<core::SystemPlatformPaths>();
    parts.info = std::make_unique<core::SystemPlatformInfo>();
    parts.clock = std::make_unique<core::SystemClock>();
    parts.processes = std::make_unique<core::QProcessRunner>();
    // Needs the file system and paths above to exist already, so it must come after them.
    parts.preferences = createPreferences(*parts.files, *parts.paths);
    parts.credentials =
        std::make_unique<core::KeychainCredentialStore>(QLatin1String(credentialServiceName));
    // The caller supplies the opener and the link source; a null one is caught only by the
    // constructor's assert.
    parts.urlOpener = std::move(urlOpener);
    parts.deepLinks = std::move(deepLinks);
    // Both the activator and the dialog picker below keep the raw root widget, so that widget must
    // outlive them.
    parts.windowActivator = std::make_unique<WidgetMainWindowActivator>(rootWidget);
    // Worked out once here; it chooses the picker below and is passed again to every shell that
    // newNativePlatformShell makes.
    parts.shellPlatform = core::currentShellPlatform();
    if (parts.shellPlatform == core::ShellPlatform::windows) {
        // The folder browser of Windows itself, as Explorer users know it.
        parts.directoryPicker =
            std::make_unique<core::PowerShellDirectoryPicker>(*parts.processes, *parts.environment);
    } else {
        parts.directoryPicker = std::make_unique<DialogDirectoryPicker>(rootWidget);
    }
    // Each call of this factory makes a new reader.
    parts.systemBrightness = [] { return core::createSystemBrightness(); };
    parts.httpClients = [] { return std::make_unique<core::NetworkHttpClient>(); };
    // Leaves through the event loop, so the window and the services close in order.
    parts.exitProcess = [](int exitCode) { QCoreApplication::exit(exitCode); };
    return std::make_unique<AppPlatform>(std::move(parts));
}

core::HttpClient &AppPlatform::http()
{
    // Made on the first call; every later call returns the same client.
    if (!m_sharedHttp)
        m_sharedHttp = m_parts.httpClients();
    return *m_sharedHttp;
}

core::HttpClient &AppPlatform::newHttpClient()
{
    // Every call adds a client. The vector holds pointers, so when it grows the clients do not
    // move and earlier references stay valid until this object is destroyed.
    m_ownHttpClients.push_back(m_parts.httpClients());
    return *m_ownHttpClients.back();
}

std::unique_ptr<core::SystemBrightness> AppPlatform::newSystemBrightness() const
{
    // Each call returns a fresh reader that the caller owns.
    return m_parts.systemBrightness();
}

std::unique_ptr<core::NativePlatformShell> AppPlatform::newNativePlatformShell() const
{
    // The shell gets references to this object's parts, so it must be destroyed before this
    // object.
    return std::make_unique<core::NativePlatformShell>(m_parts.shellPlatform, processes(), files(),
                                                       environment(), directoryPicker());
}

} // namespace quorrel::app
