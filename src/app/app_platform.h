#pragma once

#include "core/shell/native_platform_shell.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace quorrel::core {
class Clock;
class CredentialStore;
class DeepLinkSource;
class DirectoryPicker;
class Environment;
class FileSystem;
class HttpClient;
class MainWindowActivator;
class PlatformInfo;
class PlatformPaths;
class PreferencesStore;
class ProcessRunner;
class SystemBrightness;
class UrlOpener;
} // namespace quorrel::core

namespace quorrel::app {

// The platform seams of the running program, built once by the composition root and handed to
// the services' constructors. It must outlive every service, so the program keeps it until the
// process ends. Tests fill the parts with fakes.
//
//     auto platform = AppPlatform::createSystem(std::make_unique<PluginUrlOpener>(channel),
//                                               std::make_unique<ChannelDeepLinkSource>(messenger),
//                                               launch.rootWidget);
//     co_await registerSingletons(arguments, *platform, registry);
class AppPlatform final
{
public:
    using HttpClientFactory = std::function<std::unique_ptr<core::HttpClient>()>;
    using ExitOperation = std::function<void(int exitCode)>;
    using SystemBrightnessFactory = std::function<std::unique_ptr<core::SystemBrightness>()>;

    struct Parts
    {
        std::unique_ptr<core::FileSystem> files;
        std::unique_ptr<core::Environment> environment;
        std::unique_ptr<core::PlatformPaths> paths;
        std::unique_ptr<core::PlatformInfo> info;
        std::unique_ptr<core::Clock> clock;
        std::unique_ptr<core::ProcessRunner> processes;
        std::unique_ptr<core::PreferencesStore> preferences;
        std::unique_ptr<core::CredentialStore> credentials;
        std::unique_ptr<core::UrlOpener> urlOpener;
        // The links of the program's URL schemes.
        std::unique_ptr<core::DeepLinkSource> deepLinks;
        // Brings the program's window to the front.
        std::unique_ptr<core::MainWindowActivator> windowActivator;
        // The folder dialog of the shell functions.
        std::unique_ptr<core::DirectoryPicker> directoryPicker;
        // Whose file manager the shell functions drive.
        core::ShellPlatform shellPlatform = core::currentShellPlatform();
        // Reads the system's light or dark setting; made once, for the registry.
        SystemBrightnessFactory systemBrightness;
        // Makes the clients of the services that have one of their own.
        HttpClientFactory httpClients;
        // Ends the process (the self-update's hand-over).
        ExitOperation exitProcess;
    };

    // Where the program keeps its preferences below the roaming application data folder, named
    // after the maker and the product as the executable's version record has them.
    static constexpr auto companyFolderName = "Trelvix";
    static constexpr auto productFolderName = "Trelvix Quorrel";
    static constexpr auto preferencesFileName = "preferences.json";
    // The service name of the program's entries in the credential store.
    static constexpr auto credentialServiceName = "Trelvix Quorrel";

    // Every part must be set.
    explicit AppPlatform(Parts parts);
    ~AppPlatform();
    AppPlatform(const AppPlatform &) = delete;
    AppPlatform &operator=(const AppPlatform &) = delete;

    // The real seams of this computer, with the given ways to open addresses and to receive
    // links; the window parts work on the window that holds the root widget.
    static std::unique_ptr<AppPlatform>
    createSystem(std::unique_ptr<core::UrlOpener> urlOpener,
                 std::unique_ptr<core::DeepLinkSource> deepLinks, QWidget *rootWidget);
    // The preferences file of the program in the given roaming folder; none without one.
    static std::optional<QString> preferencesFilePath(const core::PlatformPaths &paths);
    // The preferences store over that file; without a roaming folder, one in memory for this
    // run, which is logged once.
    static std::unique_ptr<core::PreferencesStore> createPreferences(core::FileSystem &files,
                                                                      const core::PlatformPaths &paths);

    core::FileSystem &files() const { return *m_parts.files; }
    core::Environment &environment() const { return *m_parts.environment; }
    core::PlatformPaths &paths() const { return *m_parts.paths; }
    core::PlatformInfo &info() const { return *m_parts.info; }
    core::Clock &clock() const { return *m_parts.clock; }
    core::ProcessRunner &processes() const { return *m_parts.processes; }
    core::PreferencesStore &preferences() const { return *m_parts.preferences; }
    core::CredentialStore &credentials() const { return *m_parts.credentials; }
    core::UrlOpener &urlOpener() const { return *m_parts.urlOpener; }
    core::DeepLinkSource &deepLinks() const { return *m_parts.deepLinks; }
    core::MainWindowActivator &windowActivator() const { return *m_parts.windowActivator; }
    core::DirectoryPicker &directoryPicker() const { return *m_parts.directoryPicker; }
    const ExitOperation &exitProcess() const { return m_parts.exitProcess; }

    // The client the session and its backend calls share.
    core::HttpClient &http();
    // A client of its own for one service; kept as long as this object.
    core::HttpClient &newHttpClient();
    // A new reader of the system's light or dark setting, owned by the caller.
    std::unique_ptr<core::SystemBrightness> newSystemBrightness() const;
    // The shell functions over these seams; they must outlive it.
    std::unique_ptr<core::NativePlatformShell> newNativePlatformShell() const;

private:
    Parts m_parts;
    std::unique_ptr<core::HttpClient> m_sharedHttp;
    std::vector<std::unique_ptr<core::HttpClient>> m_ownHttpClients;
};

} // namespace quorrel::app
