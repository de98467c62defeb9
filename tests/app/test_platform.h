#pragma once

// An AppPlatform for tests: every seam a fake or an in-memory store, with handles to look at
// them afterwards.

#include "app/app_platform.h"

#include "core/platform/deep_link_source.h"
#include "core/platform/directory_picker.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/main_window_activator.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"
#include "core/platform/url_opener.h"

#include "support/fake_process_runner.h"
#include "support/fake_system_brightness.h"
#include "support/manual_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_file_system.h"
#include "support/memory_preferences_store.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace quorrel::test {

class RecordingUrlOpener final : public core::UrlOpener
{
public:
    QList<QUrl> opened;
    QCoro::Task<bool> openUrl(QUrl url) override
    {
        opened.append(url);
        co_return true;
    }
};

// A scripted start link; later links are delivered by the test.
class FakeDeepLinkSource final : public core::DeepLinkSource
{
public:
    std::optional<QString> start;
    int startLinkCalls = 0;
    int listenCalls = 0;

    QCoro::Task<std::optional<QString>> startLink() override
    {
        ++startLinkCalls;
        co_return std::optional<QString>(start); // a copy: QCoro moves from a returned lvalue
    }
    void listen() override { ++listenCalls; }
    void deliver(const QString &uri) { emit linkReceived(uri); }
};

class RecordingWindowActivator final : public core::MainWindowActivator
{
public:
    int activations = 0;
    bool activateMainWindow() override
    {
        ++activations;
        return true;
    }
};

// Answers every folder dialog with the scripted choice.
class RecordingDirectoryPicker final : public core::DirectoryPicker
{
public:
    std::optional<QString> choice;
    QStringList prompts;
    QCoro::Task<std::optional<QString>> pickDirectory(QString initialPath, QString prompt) override
    {
        prompts.append(prompt);
        co_return std::optional<QString>(choice);
    }
};

// What the test keeps of the platform it hands over; the platform owns the parts.
struct TestPlatformHandles
{
    core::FileSystem *files = nullptr;
    core::MemoryEnvironment *environment = nullptr;
    core::FixedPlatformPaths *paths = nullptr;
    core::Clock *clock = nullptr;
    FakeProcessRunner *processes = nullptr;
    MemoryPreferencesStore *preferences = nullptr;
    MemoryCredentialStore *credentials = nullptr;
    FakeDeepLinkSource *deepLinks = nullptr;
    RecordingWindowActivator *windowActivator = nullptr;
    RecordingDirectoryPicker *directoryPicker = nullptr;
    // The last reader the platform made; the registry owns it.
    FakeSystemBrightness *systemBrightness = nullptr;
    int systemBrightnessesMade = 0;
    int httpClientsMade = 0;
    QList<int> exitCodes;
};

struct TestPlatformOptions
{
    // Null: the in-memory file system with Windows rules.
    std::unique_ptr<core::FileSystem> files;
    // Null: a manual clock.
    std::unique_ptr<core::Clock> clock;
    // Null: a recorder that opens nothing.
    std::unique_ptr<core::UrlOpener> urlOpener;
    QString roaming = QStringLiteral("C:/Users/ada/AppData/Roaming");
    QString home = QStringLiteral("C:/Users/ada");
    QString temporary = QStringLiteral("C:/Temp");
    // The system's setting the platform's readers report.
    bool darkSystem = false;
};

inline std::unique_ptr<app::AppPlatform> makeTestPlatform(TestPlatformHandles &handles,
                                                          TestPlatformOptions options = {})
{
    app::AppPlatform::Parts parts;
    const bool windowsRules = !options.files;
    parts.files = options.files ? std::move(options.files) : std::make_unique<MemoryFileSystem>();
    handles.files = parts.files.get();
    auto environment = std::make_unique<core::MemoryEnvironment>(
        QMap<QString, QString>{{QStringLiteral("USERPROFILE"), options.home},
                               {QStringLiteral("USERNAME"), QStringLiteral("ada")}});
    handles.environment = environment.get();
    parts.environment = std::move(environment);
    auto paths = std::make_unique<core::FixedPlatformPaths>();
    paths->roaming = options.roaming;
    paths->home = options.home;
    paths->temporary = options.temporary;
    paths->suffix = QStringLiteral(".exe");
    handles.paths = paths.get();
    parts.paths = std::move(paths);
    parts.info = std::make_unique<core::FixedPlatformInfo>();
    parts.clock = options.clock ? std::move(options.clock) : std::make_unique<ManualClock>();
    handles.clock = parts.clock.get();
    auto processes = std::make_unique<FakeProcessRunner>();
    handles.processes = processes.get();
    parts.processes = std::move(processes);
    auto preferences = std::make_unique<MemoryPreferencesStore>();
    handles.preferences = preferences.get();
    parts.preferences = std::move(preferences);
    auto credentials = std::make_unique<MemoryCredentialStore>();
    handles.credentials = credentials.get();
    parts.credentials = std::move(credentials);
    parts.urlOpener =
        options.urlOpener ? std::move(options.urlOpener) : std::make_unique<RecordingUrlOpener>();
    auto deepLinks = std::make_unique<FakeDeepLinkSource>();
    handles.deepLinks = deepLinks.get();
    parts.deepLinks = std::move(deepLinks);
    auto activator = std::make_unique<RecordingWindowActivator>();
    handles.windowActivator = activator.get();
    parts.windowActivator = std::move(activator);
    auto picker = std::make_unique<RecordingDirectoryPicker>();
    handles.directoryPicker = picker.get();
    parts.directoryPicker = std::move(picker);
    // The shell functions follow the rules of the file system.
    parts.shellPlatform =
        windowsRules ? core::ShellPlatform::windows : core::currentShellPlatform();
    parts.systemBrightness = [&handles, dark = options.darkSystem] {
        ++handles.systemBrightnessesMade;
        auto brightness = std::make_unique<FakeSystemBrightness>(dark);
        handles.systemBrightness = brightness.get();
        return brightness;
    };
    parts.httpClients = [&handles] {
        ++handles.httpClientsMade;
        return std::make_unique<core::NetworkHttpClient>();
    };
    parts.exitProcess = [&handles](int exitCode) { handles.exitCodes.append(exitCode); };
    return std::make_unique<app::AppPlatform>(std::move(parts));
}

} // namespace quorrel::test
