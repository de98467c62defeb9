#pragma once

// An AppPlatform for tests: every seam a fake or an in-memory store, with handles to look at
// them afterwards; and the whole application in this process over it.

#include "app/app_launch.h"
#include "app/app_platform.h"

#include "core/logging/kx_logger.h"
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
#include <QtGlobal>

#include <memory>
#include <optional>

class QTemporaryDir;
class QWidget;

namespace quorrel::core {
class BuildSettingsOverride;
}

namespace quorrel::test {

class FakeBrowser;
class FixturePlatformBackend;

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
    // Programs the real process runner starts (a test's stand-in of the platform CLI); every
    // other call goes to the fake.
    QStringList realPrograms;
};

std::unique_ptr<app::AppPlatform> makeTestPlatform(TestPlatformHandles &handles,
                                                   TestPlatformOptions options = {});

// The real file system and clock, with the user's folders in the given one.
TestPlatformOptions localPlatformOptions(const QTemporaryDir &home);

// HOME and the desktop settings point into the folder, and no session bus is reachable: the theme
// stays light and nothing reaches the user's desktop.
void isolateDesktopSession(const QTemporaryDir &home);

// The whole application in this process, as a user meets it: real files, clock and HTTP clients
// in the temporary home against the fixture backend, the stores in memory and the fake browser.
// Logged errors are kept from the start; the end takes the views down before the services they
// use, and those before what they hold.
class InProcessApplication;

// Stub git and bash programs in <home>/bin, the only folder on the application's PATH: Git
// answers its version after 300 ms and every other Git call succeeds quietly. Returns git's path.
QString putStubGitOnPath(InProcessApplication &app, const QString &home);

class InProcessApplication final
{
public:
    explicit InProcessApplication(const QTemporaryDir &home, QStringList realPrograms = {});
    ~InProcessApplication();
    Q_DISABLE_COPY_MOVE(InProcessApplication)

    FixturePlatformBackend &backend() { return *m_backend; }
    FakeBrowser &browser() { return *m_browser; }
    TestPlatformHandles &handles() { return m_handles; }
    app::AppPlatform &platform() { return *m_platform; }
    QWidget &view() { return *m_view; }
    // What the engine hands over: the built assets and the view to fill.
    app::AppLaunch launch() const;
    // startApplication over this platform and the process's registry, to the end of its run.
    bool start();

    const QList<core::LogRecord> &errors() const { return m_errors; }
    QStringList errorMessages() const;

private:
    QList<core::LogRecord> m_errors;
    core::LogSubscription m_subscription;
    std::unique_ptr<FixturePlatformBackend> m_backend;
    std::unique_ptr<core::BuildSettingsOverride> m_settings;
    TestPlatformHandles m_handles;
    std::unique_ptr<app::AppPlatform> m_platform;
    FakeBrowser *m_browser = nullptr;
    std::unique_ptr<QWidget> m_view;
};

} // namespace quorrel::test
