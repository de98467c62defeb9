/*
 * Builds the application platform for tests from in-memory or local parts. A raw pointer to each
 * part is stored in TestPlatformHandles, so tests can script and inspect the parts while
 * AppPlatform owns them. InProcessApplication adds a fixture backend, a build settings override
 * that points the backend and homepage URLs at it, a fake browser as the URL opener, and a shown
 * 1280×720 root widget; start() runs the application start against the global service registry.
 * Its destructor takes these down in the reverse order of setup, after the view and the registry.
 * putStubGitOnPath writes stub git and bash scripts on disk and scripts the fake runner's replies
 * for git.
 */
#include "test_platform.h"

#include "app/app_assets_location.h"
#include "app/application_start.h"
#include "app/startup/startup_screen.h"

#include "core/build_settings.h"
#include "core/platform/clock.h"
#include "core/platform/process_runner.h"
#include "core/service_registry.h"
#include "workspace/tool_install_queue.h"

#include "support/coro_test.h"
#include "support/fake_browser.h"
#include "support/fixture_platform_backend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorrel::test {

namespace {

// Hands the part on and keeps where it lives.
template <typename Part> std::unique_ptr<Part> kept(std::unique_ptr<Part> part, Part *&handle)
{
    // The handle is set before the part is moved out. It stays valid only as long as the new owner
    // keeps the part.
    handle = part.get();
    return part;
}

// Starts the chosen programs for real and hands every other call to the fake.
class SplitProcessRunner final : public core::ProcessRunner
{
public:
    SplitProcessRunner(std::unique_ptr<FakeProcessRunner> fake, QStringList realPrograms)
        : m_fake(std::move(fake))
        , m_realPrograms(std::move(realPrograms))
    {}

    QCoro::Task<core::ProcessResult> run(core::ProcessCommand command) override
    {
        // A command counts as real only if its program string is exactly in the list, so a full
        // path and a bare name do not match each other.
        return isReal(command) ? m_real.run(std::move(command)) : m_fake->run(std::move(command));
    }
    std::unique_ptr<core::RunningProcess> start(core::ProcessCommand command) override
    {
        return isReal(command) ? m_real.start(std::move(command))
                               : m_fake->start(std::move(command));
    }
    bool startDetached(const core::ProcessCommand &command) override
    {
        return isReal(command) ? m_real.startDetached(command) : m_fake->startDetached(command);
    }

private:
    bool isReal(const core::ProcessCommand &command) const
    {
        return m_realPrograms.contains(command.program);
    }

    std::unique_ptr<FakeProcessRunner> m_fake;
    QStringList m_realPrograms;
    core::QProcessRunner m_real;
};

} // namespace

std::unique_ptr<app::AppPlatform> makeTestPlatform(TestPlatformHandles &handles,
                                                   TestPlatformOptions options)
{
    app::AppPlatform::Parts parts;
    // Windows rules apply only when no file system is given: the in-memory one is used, with the
    // Windows shell platform. A given file system, such as the local one, follows the host shell.
    const bool windowsRules = !options.files;
    parts.files = options.files ? std::move(options.files) : std::make_unique<MemoryFileSystem>();
    handles.files = parts.files.get();
    // The environment starts with only USERPROFILE and USERNAME; everything else is set later
    // through handles.environment.
    parts.environment = kept(std::make_unique<core::MemoryEnvironment>(QMap<QString, QString>{
                                 {u"USERPROFILE"_s, options.home}, {u"USERNAME"_s, u"ada"_s}}),
                             handles.environment);
    auto paths = std::make_unique<core::FixedPlatformPaths>();
    paths->roaming = options.roaming;
    paths->home = options.home;
    paths->temporary = options.temporary;
    paths->suffix = u".exe"_s;
    parts.paths = kept(std::move(paths), handles.paths);
    parts.info = std::make_unique<core::FixedPlatformInfo>();
    parts.clock = options.clock ? std::move(options.clock) : std::make_unique<ManualClock>();
    handles.clock = parts.clock.get();
    // With no real programs, the fake is the runner itself. Otherwise it sits inside
    // SplitProcessRunner, and handles.processes still points at the fake, so expectations cover
    // only the programs that are not real.
    if (options.realPrograms.isEmpty()) {
        parts.processes = kept(std::make_unique<FakeProcessRunner>(), handles.processes);
    } else {
        auto fake = std::make_unique<FakeProcessRunner>();
        handles.processes = fake.get();
        parts.processes =
            std::make_unique<SplitProcessRunner>(std::move(fake), std::move(options.realPrograms));
    }
    parts.preferences = kept(std::make_unique<MemoryPreferencesStore>(), handles.preferences);
    parts.credentials = kept(std::make_unique<MemoryCredentialStore>(), handles.credentials);
    parts.urlOpener =
        options.urlOpener ? std::move(options.urlOpener) : std::make_unique<RecordingUrlOpener>();
    parts.deepLinks = kept(std::make_unique<FakeDeepLinkSource>(), handles.deepLinks);
    parts.windowActivator =
        kept(std::make_unique<RecordingWindowActivator>(), handles.windowActivator);
    parts.directoryPicker =
        kept(std::make_unique<RecordingDirectoryPicker>(), handles.directoryPicker);
    // The shell functions follow the rules of the file system.
    parts.shellPlatform =
        windowsRules ? core::ShellPlatform::windows : core::currentShellPlatform();
    // Each factory call is counted, and the handle always points at the most recently made
    // brightness source.
    parts.systemBrightness = [&handles, dark = options.darkSystem] {
        ++handles.systemBrightnessesMade;
        return kept(std::make_unique<FakeSystemBrightness>(dark), handles.systemBrightness);
    };
    parts.httpClients = [&handles] {
        ++handles.httpClientsMade;
        return std::make_unique<core::NetworkHttpClient>();
    };
    // Exit codes are recorded instead of ending the test process.
    parts.exitProcess = [&handles](int exitCode) { handles.exitCodes.append(exitCode); };
    return std::make_unique<app::AppPlatform>(std::move(parts));
}

// Uses the real disk and the system clock. Roaming lies under home/roaming, the same folder
// InProcessWindow sets as APPDATA.
TestPlatformOptions localPlatformOptions(const QTemporaryDir &home)
{
    TestPlatformOptions options;
    options.files = std::make_unique<core::LocalFileSystem>();
    options.clock = std::make_unique<core::SystemClock>();
    options.roaming = home.filePath(u"roaming"_s);
    options.home = home.path();
    options.temporary = home.filePath(u"tmp"_s);
    return options;
}

void isolateDesktopSession(const QTemporaryDir &home)
{
    // These variables are changed in the real process environment, unlike the in-memory one the
    // platform uses.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    // This sets the session bus address to a socket path under /nonexistent.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorrel-test-bus");
}

InProcessApplication::InProcessApplication(const QTemporaryDir &home, QStringList realPrograms)
{
    // Only Error-level records are kept. The subscription is cancelled first in the destructor, so
    // it stops before the members it writes to go away.
    m_subscription = core::KxLogger::addListener([this](const core::LogRecord &record) {
        if (record.level == core::LogLevel::Error)
            m_errors.append(record);
    });
    m_backend = std::make_unique<FixturePlatformBackend>();
    // The override lives as long as this object. The backend and homepage URLs both point at the
    // fixture backend, and crash reporting is set to not configured.
    m_settings = std::make_unique<core::BuildSettingsOverride>(
        core::BuildSettings::current()
            .with(core::kBackendBaseUrlKey, m_backend->backendUrl())
            .with(core::kHomepageBaseUrlKey, m_backend->backendUrl())
            .with(core::kCrashReportDsnKey, core::kNotConfigured));

    TestPlatformOptions options = localPlatformOptions(home);
    options.realPrograms = std::move(realPrograms);
    auto browser = std::make_unique<FakeBrowser>(*m_backend);
    // The raw pointer is kept before ownership moves into the options and then into the platform.
    m_browser = browser.get();
    options.urlOpener = std::move(browser);
    m_platform = makeTestPlatform(m_handles, std::move(options));

    // The view is shown at a fixed size, so screenshots and layout come out the same on every run.
    m_view = std::make_unique<QWidget>();
    m_view->resize(1280, 720);
    m_view->show();
}

InProcessApplication::~InProcessApplication()
{
    // Teardown order: stop collecting logs, destroy the widgets, give the event loop one short
    // turn, clear the install failure hook and the registry, then release the platform, settings
    // and backend, the reverse of how the constructor made them.
    m_subscription.cancel();
    m_view.reset();
    QTest::qWait(1);
    workspace::setToolInstallFailureHook({});
    core::ServiceRegistry::instance().resetForTesting();
    m_platform.reset();
    m_settings.reset();
    m_backend.reset();
}

app::AppLaunch InProcessApplication::launch() const
{
    app::AppLaunch launch;
    // The assets path comes from the build directory constant, not from the home.
    launch.assetsPath = QString::fromUtf8(appAssetsBuildDir);
    launch.rootWidget = m_view.get();
    return launch;
}

bool InProcessApplication::start()
{
    // This returns runTask's result for the start task; a test checks it with QVERIFY.
    return runTask(app::startApplication(launch(), *m_platform, core::ServiceRegistry::instance()));
}

QStringList InProcessApplication::errorMessages() const
{
    QStringList messages;
    for (const core::LogRecord &record : m_errors)
        messages.append(record.message);
    return messages;
}

QString putStubGitOnPath(InProcessApplication &app, const QString &home)
{
    const QString bin = QDir(home).filePath(u"bin"_s);
    QDir().mkpath(bin);
    // Each stub exits with status 1 if it is actually run.
    for (const QString &name : {u"git"_s, u"bash"_s}) {
        QFile program(QDir(bin).filePath(name));
        if (!program.open(QIODevice::WriteOnly))
            qFatal("cannot write the stub %s", qPrintable(program.fileName()));
        program.write("#!/bin/sh\nexit 1\n");
        program.close();
        // The stubs get owner-only permissions, with the execute bit so that they count as
        // programs.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // PATH is replaced with the bin folder alone, and only in the in-memory environment.
    app.handles().environment->set(u"PATH"_s, bin);
    FakeProcessRunner &processes = *app.handles().processes;
    const QString git = QDir(bin).filePath(u"git"_s);
    // Any number of --version calls each answer after 300 ms with the same label that keepGitCache
    // stores.
    processes.expect(git, {u"--version"_s})
        .repeatedly()
        .reply({.standardOutput = "git version 2.47.1\n", .delay = 300ms});
    // The Git set-up writes its own Git file; every other Git call succeeds quietly.
    processes.expect(git, FakeProcessRunner::anyArguments()).repeatedly().reply({});
    // The stub's full path is returned so that a test can add more expectations for it.
    return git;
}

} // namespace quorrel::test
