/*
 * Tests the service that turns a failed install task into a plain-text debug report, writes it to
 * a support folder below the user profile, hands the path to a callback, sends the report as a
 * crash report, and opens a file manager on a file. Each test builds a fresh Fixture with
 * in-memory files, an environment holding only USERPROFILE, a fake process runner and a manual
 * clock fixed at 13:07:09.120 UTC. initTestCase pins the process time zone to one hour ahead of
 * UTC, so every expected local time is stable. init points crash reporting at a new local HTTP
 * fixture server for each test, and cleanup restores the default options before that server is
 * dropped.
 */
#include <nlohmann/json.hpp>
#include <QTest>

#include "account/support_debug_service.h"

#include "core/app_version_info.h"
#include "core/json.h"
#include "core/logging/sentry_bootstrap.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"

#include "support/coro_test.h"
#include "support/crash_report_envelope.h"
#include "support/fake_process_runner.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Lets ProcessOutcome be used as a QTest data column in revealsAFileInTheFileManager_data.
Q_DECLARE_METATYPE(quorrel::core::ProcessOutcome)

namespace {

// Local times below are those of a fixed zone one hour ahead of UTC (set in initTestCase).
QDateTime local(int hour, int minute, int second, int ms)
{
    // The day matches the Fixture clock's day, so report headers and file names built from the
    // clock agree with the task times.
    return QDateTime(QDate(2026, 3, 5), QTime(hour, minute, second, ms), Qt::LocalTime);
}

// The shared failure task; its times and log lines are exactly the ones spelled out in
// kGoldenReport, so a change here needs the golden text changed too.
InstallFailureTask gitTask()
{
    InstallFailureTask task;
    task.name = u"Git"_s;
    task.executable = u"git"_s;
    task.status = u"failure"_s;
    task.startedAt = local(14, 5, 0, 0);
    task.finishedAt = local(14, 7, 9, 120);
    task.log = {{local(14, 5, 0, 0), u"running"_s, u"Git wird installiert…"_s},
                {local(14, 6, 30, 5), u"running"_s, u"winget install --id Git.Git"_s},
                {local(14, 7, 9, 120), u"failure"_s, u"winget meldete 0x8A15002B"_s}};
    return task;
}

// The clock's 13:07:09.120 UTC appears as 14:07:09.120 local, the version set as 0.26.1+209
// appears as 0.26.1-209, OS and locale come from the service's constructor, and each log line
// reads [HH:mm:ss.zzz] [status] message; both rules are 50 characters long.
const QString kGoldenReport = u"Trelvix – Quorrel Debug-Report\n"
                              "==================================================\n"
                              "Erstellt am: 2026-03-05T14:07:09.120\n"
                              "App-Version: 0.26.1-209\n"
                              "Betriebssystem: windows\n"
                              "OS-Version: Windows 11 Pro 10.0.26100\n"
                              "Locale: de_DE\n"
                              "\n"
                              "Tool: Git (git)\n"
                              "Status: failure\n"
                              "Gestartet: 2026-03-05T14:05:00.000\n"
                              "Beendet: 2026-03-05T14:07:09.120\n"
                              "\n"
                              "Installationsprotokoll:\n"
                              "--------------------------------------------------\n"
                              "[14:05:00.000] [running] Git wird installiert…\n"
                              "[14:06:30.005] [running] winget install --id Git.Git\n"
                              "[14:07:09.120] [failure] winget meldete 0x8A15002B\n"_s;

// kProfile is the fixture's USERPROFILE, and kSupportFolder is where reports are expected below
// it, joined with backslashes.
const QString kProfile = u"C:\\Users\\dev"_s;
const QString kSupportFolder = u"C:\\Users\\dev\\.config\\olmuth\\support"_s;

// On a parse failure the test is marked failed with the parser's reason, and an empty envelope is
// still returned so the caller can go on.
CrashReportEnvelope envelopeOf(const RecordedRequest &request)
{
    QString problem;
    const auto envelope = CrashReportEnvelope::parse(request.body, &problem);
    if (!envelope)
        QTest::qFail(qPrintable(u"not an envelope: "_s + problem), __FILE__, __LINE__);
    return envelope.value_or(CrashReportEnvelope{});
}

// Reads the report text from event.contexts.quorrel_install.debug_report.
QString sentReport(const CrashReportEnvelope &envelope)
{
    return core::requireString(
        core::requireObject(core::requireObject(envelope.event, "contexts"), "quorrel_install"),
        "debug_report");
}

} // namespace

class TestSupportDebugService : public QObject
{
    Q_OBJECT

private:
    // The service is declared last because it takes the members above it, which are constructed in
    // declaration order.
    struct Fixture
    {
        MemoryFileSystem files;
        core::MemoryEnvironment environment{{{u"USERPROFILE"_s, kProfile}}};
        FakeProcessRunner processes;
        // 13:07:09.120 UTC is 14:07:09.120 local.
        ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(13, 7, 9, 120), Qt::UTC)};
        SupportDebugService service{
            files, environment, processes, clock, {u"Windows 11 Pro 10.0.26100"_s, u"de_DE"_s}};
    };

    // Recreated in init so requests() only holds the current test's traffic.
    std::unique_ptr<FixtureHttpServer> m_crashReports;

private slots:
    void initTestCase()
    {
        // In POSIX TZ syntax "CET-1" means one hour east of UTC; tzset makes the C runtime take it
        // up, and the QCOMPARE checks that Qt sees the same offset.
        qputenv("TZ", "CET-1");
        tzset();
        QCOMPARE(local(14, 0, 0, 0).toUTC().time(), QTime(13, 0));
        core::AppVersionInfo::initializeFrom(u"0.26.1+209"_s);
    }

    void init()
    {
        m_crashReports = std::make_unique<FixtureHttpServer>();
        QVERIFY(m_crashReports->isListening());
        sendCrashReportsTo(*m_crashReports);
    }

    void cleanup()
    {
        // Undoes sendCrashReportsTo before the server it points at is destroyed.
        core::SentryBootstrap::configure(core::SentryBootstrap::defaultOptions());
        m_crashReports.reset();
    }

    void cleanupTestCase() { core::AppVersionInfo::resetForTesting(); }

    void buildsTheGoldenReport()
    {
        Fixture f;
        QCOMPARE(f.service.buildDebugReport(gitTask()), kGoldenReport);
    }

    // Missing start and end times print as "-", and an empty log leaves the heading and its
    // 50-dash rule as the report's last lines.
    void marksMissingTimesAndAnEmptyLog()
    {
        Fixture f;
        InstallFailureTask task = gitTask();
        task.startedAt.reset();
        task.finishedAt.reset();
        task.log.clear();
        const QString report = f.service.buildDebugReport(task);
        QVERIFY(report.contains(u"\nGestartet: -\nBeendet: -\n"_s));
        QVERIFY(report.endsWith(u"Installationsprotokoll:\n"_s + QString(50, QLatin1Char('-')) +
                                u"\n"_s));
    }

    void writesTimesInLocalIsoForm_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("local") << local(9, 3, 4, 7) << u"2026-03-05T09:03:04.007"_s;
        // The UTC time is converted before formatting: 23:30:00.500 UTC plus one hour crosses into
        // the next day and year.
        QTest::newRow("UTC is shown as local")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 30, 0, 500), Qt::UTC)
            << u"2027-01-01T00:30:00.500"_s;
    }

    void writesTimesInLocalIsoForm()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(SupportDebugService::isoLocalTime(time), text);
    }

    void writesAttachesAndReportsTheFailure()
    {
        Fixture f;
        QStringList attached;
        QVERIFY(runTask(f.service.reportInstallFailure(
            gitTask(), [&attached](const QString &path) { attached << path; })));

        // The name is debug-<executable>-<local time to the second with ':' as '-'>, so
        // 14:07:09.120 gives 14-07-09.
        const QString path = kSupportFolder + u"\\debug-git-2026-03-05T14-07-09.txt"_s;
        QCOMPARE(attached, QStringList{path});
        QCOMPARE(f.files.readFile(path), kGoldenReport.toUtf8());

        // A successful write sends exactly one crash report, the install failure carrying the same
        // text as the file.
        QCOMPARE(m_crashReports->requests().size(), 1);
        const CrashReportEnvelope envelope = envelopeOf(m_crashReports->requests().first());
        QCOMPARE(envelope.exceptionType(), u"QuorrelInstallFailure"_s);
        QCOMPARE(sentReport(envelope), kGoldenReport);
    }

    // At 09.120 and 09.620 both calls fall in the same second and get the same name, so the second
    // write replaces the first: one file is left, and it lacks the dropped last log line.
    void replacesAReportOfTheSameSecond()
    {
        Fixture f;
        // The first call passes an empty attach callback.
        QVERIFY(runTask(f.service.reportInstallFailure(gitTask(), {})));
        f.clock.advance(500ms);
        InstallFailureTask later = gitTask();
        later.log.removeLast();
        QStringList attached;
        QVERIFY(runTask(f.service.reportInstallFailure(
            later, [&attached](const QString &path) { attached << path; })));
        QCOMPARE(attached, QStringList{kSupportFolder + u"\\debug-git-2026-03-05T14-07-09.txt"_s});
        QCOMPARE(f.files.list(kSupportFolder).size(), 1);
        QVERIFY(!f.files.readFile(attached.first()).contains("0x8A15002B"));
    }

    void keepsTheFileNameSafe_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("dot") << u"node.js"_s << u"debug-node_js-2026-03-05T14-07-09.txt"_s;
        QTest::newRow("blank") << u"docker desktop"_s
                               << u"debug-docker_desktop-2026-03-05T14-07-09.txt"_s;
        // Each of '.', '.', '\\' and '/' becomes '_', giving "___x_y"; letters, digits, '_' and
        // '-' stay, and a non-ASCII letter becomes '_' as in "g_".
        QTest::newRow("separators") << u"..\\x/y"_s << u"debug-___x_y-2026-03-05T14-07-09.txt"_s;
        QTest::newRow("kept") << u"Az_09-x"_s << u"debug-Az_09-x-2026-03-05T14-07-09.txt"_s;
        QTest::newRow("letter outside ASCII") << u"gö"_s << u"debug-g_-2026-03-05T14-07-09.txt"_s;
    }

    void keepsTheFileNameSafe()
    {
        QFETCH(QString, executable);
        QFETCH(QString, fileName);
        Fixture f;
        InstallFailureTask task = gitTask();
        task.executable = executable;
        // The report text is passed in directly here, and the full path of the written file comes
        // back.
        QCOMPARE(f.service.writeDebugReport(task, u"r"_s), kSupportFolder + u"\\"_s + fileName);
        QCOMPARE(f.files.list(kSupportFolder), QStringList{fileName});
    }

    // Without USERPROFILE the support folder is taken relative to the working folder, so the test
    // switches into a temporary folder and uses the real file system; the path given to the
    // callback stays relative, starting with "./".
    void writesBelowTheWorkingFolderWithoutAProfile()
    {
        QTemporaryDir working;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(working.path()));
        core::LocalFileSystem files;
        core::MemoryEnvironment environment;
        FakeProcessRunner processes;
        ManualClock clock{QDateTime(QDate(2026, 3, 5), QTime(13, 7, 9, 120), Qt::UTC)};
        SupportDebugService service(files, environment, processes, clock, {u"os"_s, u"en_US"_s});

        QStringList attached;
        const bool done = runTask(service.reportInstallFailure(
            gitTask(), [&attached](const QString &path) { attached << path; }));
        // Restored before any check can return early, so a failure does not leave the process in a
        // folder that is deleted at the end of the test.
        QDir::setCurrent(previous);
        QVERIFY(done);
        const QString relative = QDir::toNativeSeparators(
            u"./.config/olmuth/support/debug-git-2026-03-05T14-07-09.txt"_s);
        QCOMPARE(attached, QStringList{relative});
        QFile written(
            working.filePath(u".config/olmuth/support/debug-git-2026-03-05T14-07-09.txt"_s));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()), service.buildDebugReport(gitTask()));
    }

    void aFolderThatCannotBeMadeStillReportsTheFailure()
    {
        Fixture f;
        // A file sitting at .config blocks the folder; nothing is attached, and two reports go out
        // in order: the write failure with its kx_hint extra, then the install failure still
        // carrying the report.
        f.files.addFile(kProfile + u"\\.config"_s, "a file where the folder should be");
        QStringList attached;
        QVERIFY(runTask(f.service.reportInstallFailure(
            gitTask(), [&attached](const QString &path) { attached << path; })));
        QCOMPARE(attached, QStringList());

        QCOMPARE(m_crashReports->requests().size(), 2);
        const CrashReportEnvelope writeFailure = envelopeOf(m_crashReports->requests().at(0));
        QCOMPARE(writeFailure.extra("kx_hint"),
                 std::optional(u"Debug-Report für Git konnte nicht geschrieben werden"_s));
        const CrashReportEnvelope installFailure = envelopeOf(m_crashReports->requests().at(1));
        QCOMPARE(installFailure.exceptionType(), u"QuorrelInstallFailure"_s);
        QCOMPARE(sentReport(installFailure), kGoldenReport);
    }

    void aFailedWriteAttachesNothing()
    {
        Fixture f;
        // A single failed write behaves like the blocked folder: no attachment, but both reports.
        f.files.failNextWrite();
        QStringList attached;
        QVERIFY(runTask(f.service.reportInstallFailure(
            gitTask(), [&attached](const QString &path) { attached << path; })));
        QCOMPARE(attached, QStringList());
        QCOMPARE(m_crashReports->requests().size(), 2);
    }

    // SystemRoot with or without a trailing backslash gives the same explorer path, and a missing
    // one gives a bare explorer.exe; exit code 1 and timing out both count as revealed, and only
    // failing to start does not.
    void revealsAFileInTheFileManager_data()
    {
        QTest::addColumn<QString>("systemRoot");
        QTest::addColumn<QString>("program");
        QTest::addColumn<core::ProcessOutcome>("outcome");
        QTest::addColumn<bool>("revealed");
        QTest::newRow("ran, exit code 1") << u"C:\\Windows"_s << u"C:\\Windows\\explorer.exe"_s
                                          << core::ProcessOutcome::Exited << true;
        QTest::newRow("left running") << u"C:\\Windows\\"_s << u"C:\\Windows\\explorer.exe"_s
                                      << core::ProcessOutcome::TimedOut << true;
        QTest::newRow("cannot start") << u"C:\\Windows"_s << u"C:\\Windows\\explorer.exe"_s
                                      << core::ProcessOutcome::FailedToStart << false;
        QTest::newRow("no system folder")
            << QString() << u"explorer.exe"_s << core::ProcessOutcome::Exited << true;
    }

    void revealsAFileInTheFileManager()
    {
        QFETCH(QString, systemRoot);
        QFETCH(QString, program);
        QFETCH(core::ProcessOutcome, outcome);
        QFETCH(bool, revealed);
        Fixture f;
        if (!systemRoot.isEmpty())
            f.environment.set(u"SystemRoot"_s, systemRoot);
        QTemporaryDir folder;
        const QString file = folder.filePath(u"debug-git.txt"_s);
        // "/select," and the native path are expected as two separate arguments.
        f.processes.expect(program, {u"/select,"_s, QDir::toNativeSeparators(file)})
            .reply({.outcome = outcome, .exitCode = 1});
        QCOMPARE(runTask(f.service.revealInFileManager(file)), revealed);
        // The expected command was consumed.
        QCOMPARE(f.processes.unconsumedExpectations(), QStringList());
    }

    void revealsRelativePathsByTheirAbsoluteForm()
    {
        Fixture f;
        // A relative path is resolved against the working folder before it is passed on.
        const QString absolute =
            QDir::toNativeSeparators(QDir::current().absoluteFilePath(u"r.txt"_s));
        f.processes.expect(u"explorer.exe"_s, {u"/select,"_s, absolute}).reply({.exitCode = 1});
        QVERIFY(runTask(f.service.revealInFileManager(u"r.txt"_s)));
        // The call runs with a timeout and a LeaveRunning policy, matching the TimedOut row above
        // counting as revealed.
        const auto call = f.processes.calls().first();
        QCOMPARE(call.kind, FakeProcessRunner::CallKind::Run);
        QVERIFY(call.command.timeout.has_value());
        QCOMPARE(call.command.onTimeout, core::TimeoutPolicy::LeaveRunning);
    }
};

QTEST_GUILESS_MAIN(TestSupportDebugService)
#include "tst_support_debug_service.moc"
