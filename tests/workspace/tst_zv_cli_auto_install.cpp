/*
 * Tests the automatic install of the platform CLI through ZvCliAutoInstall, and the agent plug-in
 * install through AgentPluginInstaller. ScriptedCli swaps every collaborator for a lambda that
 * replays preset progress records through a ToolInstallReporter and counts install calls, status
 * questions and cancels. Data-driven rows then compare the result, the forwarded messages and
 * those counters. CliFolder instead writes sh scripts into a temporary folder that is the only
 * PATH entry. It runs the real resolver and process runner against them, so those tests need a
 * POSIX shell.
 */
#include "workspace/zv_cli_auto_install.h"

#include "workspace/agent_plugin_install.h"
#include "workspace/executable_resolver.h"

#include "core/errors.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

using namespace quorrel::workspace;
using quorrel::test::runTask;
using State = DeveloperToolInstallState;

namespace {

// The first message every row expects once an install actually starts.
const QString installingText = "zv CLI wird installiert...";
// The fallback line the plug-in rows expect when the agent install fails without printing any
// error text.
const QString pluginFailed = "KI-Skills konnten nicht installiert werden (trelvix agent install).";

// State defaults to running, so only records that end an install need an explicit state.
ToolInstallProgress record(const QString &message, State state = State::running)
{
    ToolInstallProgress progress;
    progress.message = message;
    progress.state = state;
    return progress;
}

// The name is the upper-cased key and the executable is the key itself; the auto-install rows find
// the zv entry by executable, not by name.
DeveloperToolStatus tool(const QString &key, bool installed, const QString &version = {})
{
    DeveloperToolStatus status;
    status.name = key.toUpper();
    status.executable = key;
    status.installed = installed;
    status.versionLabel = version;
    return status;
}

// The platform CLI's collaborators, scripted: whether the tool answers before and after the
// install, and the install's records.
struct ScriptedCli
{
    ZvCliAutoInstall::Collaborators collaborators()
    {
        ZvCliAutoInstall::Collaborators c;
        // Each call appends the key, builds a fresh reporter and hooks cancel counting into it. It
        // then replays every record before returning the session, so the code under test finds
        // them already queued.
        c.installTool = [this](QString key) {
            installedKeys.append(key);
            // Stored in the struct so the reporter outlives this lambda call for as long as the
            // ScriptedCli lives.
            reporter = std::make_unique<ToolInstallReporter>();
            reporter->acceptCancel([this] { ++cancels; });
            for (const ToolInstallProgress &progress : records)
                reporter->report(progress);
            // When closes is false the session is never finished, so only a cancel can end the
            // wait; the cancel rows rely on this.
            if (closes)
                reporter->finish(quorrel::core::OperationResult::succeeded());
            return reporter->session();
        };
        // The first question gets answersBefore and every later one gets answersAfter. The counter
        // records how many were asked, so a row expecting 2 saw the check after the install.
        c.zvCliIsInstalled = [this]() -> QCoro::Task<bool> {
            const int question = questions++;
            co_return question == 0 ? answersBefore : answersAfter;
        };
        // Returns a copy of inspected and logs the call, so the order of collaborator calls can be
        // compared.
        c.inspectZvCli = [this]() -> QCoro::Task<DeveloperToolStatus> {
            calls.append("inspect");
            co_return std::as_const(inspected);
        };
        // Throws before storing, so persisted stays empty when persistFails is set.
        c.persistToolStatuses = [this](QList<DeveloperToolStatus> tools) -> QCoro::Task<> {
            calls.append("persist");
            if (persistFails)
                throw quorrel::core::StateError("Cache nicht schreibbar");
            persisted = tools;
            co_return;
        };
        // Reports one line through the given callback; the auto-install rows expect this call
        // before inspect and persist.
        c.ensureAgentPluginInstalled =
            [this](ZvCliAutoInstall::MessageCallback onLine) -> QCoro::Task<> {
            calls.append("agent install");
            onLine("KI-Skills installiert");
            co_return;
        };
        return c;
    }

    // Scripted inputs, set by each test before it calls the code under test.
    bool answersBefore = false;
    bool answersAfter = false;
    QList<ToolInstallProgress> records;
    bool closes = true;
    DeveloperToolStatus inspected = tool("zv", true, "trelvix 1.8.0");
    bool persistFails = false;

    // Observations filled in by the collaborator lambdas.
    std::unique_ptr<ToolInstallReporter> reporter;
    QStringList installedKeys;
    int questions = 0;
    int cancels = 0;
    QStringList calls;
    std::optional<QList<DeveloperToolStatus>> persisted;

    // Declared last, so it is built after every field the lambdas read. Because the lambdas
    // capture this, a ScriptedCli must not be copied or moved once constructed.
    ZvCliAutoInstall autoInstall{collaborators()};
};

// Executables named as the platform CLI in a folder of their own, the only one on PATH.
struct CliFolder
{
    // Replaces PATH in the environment the resolver reads with just the temporary folder, so no
    // executable outside it can be found.
    CliFolder() { environment.set("PATH", folder.path()); }

    // A failing QVERIFY here returns only from this helper, though QTest still marks the running
    // test as failed. With executable false the file keeps its default permissions, which the
    // cannot-start test uses.
    void addTool(const QString &name, const QByteArray &script, bool executable = true)
    {
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner));
    }

    // Runs the plug-in install to completion with runTask and returns every line it reported, in
    // order.
    QStringList ensure()
    {
        QStringList lines;
        const AgentPluginInstaller::MessageCallback onLine = [&lines](const QString &line) {
            lines.append(line);
        };
        runTask(installer.ensureAgentPluginInstalled(onLine));
        return lines;
    }

    QTemporaryDir folder;
    // Starts empty with case-sensitive names, so PATH set in the constructor is the only variable
    // present.
    quorrel::core::MemoryEnvironment environment{{},
                                                 quorrel::core::MemoryEnvironment::Names::CaseSensitive};
    quorrel::core::QProcessRunner runner;
    quorrel::core::LocalFileSystem fileSystem;
    quorrel::core::SystemClock clock;
    // Real process runner, file system and clock with POSIX search rules, so the scripts really
    // run.
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Posix};
    AgentPluginInstaller installer{resolver, runner};
};

} // namespace

// Needed so QTest can store and fetch these list types as data columns.
Q_DECLARE_METATYPE(QList<quorrel::workspace::ToolInstallProgress>)
Q_DECLARE_METATYPE(QList<quorrel::workspace::DeveloperToolStatus>)

class ZvCliAutoInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void ensureZvCliInstalled_data()
    {
        QTest::addColumn<bool>("answersBefore");
        QTest::addColumn<QList<ToolInstallProgress>>("records");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("answersAfter");
        QTest::addColumn<int>("cancelAtCall"); // the shouldCancel call that says true; 0: never
        QTest::addColumn<QString>("throwOn");  // the message the callback throws on
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("questions");
        QTest::addColumn<int>("cancels");

        // Includes a blank record and a padded one. The success row expects the blank one dropped
        // and the padded one trimmed.
        const QList<ToolInstallProgress> succeeding{record("Starte: zv CLI installieren"),
                                                    record("   "),
                                                    record("  Lade Trelvix CLI  "),
                                                    record("Installation abgeschlossen.",
                                                           State::success)};
        // Nothing is installed or forwarded and the status is asked exactly once.
        QTest::newRow("the tool answers already")
            << true << succeeding << true << true << 0 << "" << true << QStringList() << 1 << 0;
        QTest::newRow("a success record")
            << false << succeeding << true << false << 0 << "" << true
            << QStringList{installingText, "Starte: zv CLI installieren", "Lade Trelvix CLI",
                           "Installation abgeschlossen."}
            << 1 << 0;
        // After the failure record, neither the following record nor a second status question is
        // expected.
        QTest::newRow("a failure stops reading and asks nobody")
            << false
            << QList<ToolInstallProgress>{record("Starte: zv CLI installieren"),
                                          record("Fehlgeschlagen bei: zv CLI installieren "
                                                 "(Exit-Code 1)",
                                                 State::failure),
                                          record("danach")}
            << true << true << 0 << "" << false
            << QStringList{installingText, "Starte: zv CLI installieren",
                           "Fehlgeschlagen bei: zv CLI installieren (Exit-Code 1)"}
            << 1 << 0;
        QTest::newRow("a cancelled record")
            << false
            << QList<ToolInstallProgress>{record("Installation abgebrochen.", State::cancelled)}
            << true << true << 0 << "" << false
            << QStringList{installingText, "Installation abgebrochen."} << 1 << 0;
        // A later failure overrides the earlier success, and both texts are still forwarded.
        QTest::newRow("a failure after the success still fails")
            << false
            << QList<ToolInstallProgress>{record("Installation abgeschlossen.", State::success),
                                          record("später", State::failure)}
            << true << true << 0 << "" << false
            << QStringList{installingText, "Installation abgeschlossen.", "später"} << 1 << 0;
        // Without a success record, the second status question decides the result.
        QTest::newRow("no success, the tool answers afterwards")
            << false << QList<ToolInstallProgress>{record("Starte: zv CLI installieren")} << true
            << true << 0 << "" << true
            << QStringList{installingText, "Starte: zv CLI installieren"} << 2 << 0;
        QTest::newRow("no success, the tool stays silent")
            << false << QList<ToolInstallProgress>{} << true << false << 0 << "" << false
            << QStringList{installingText} << 2 << 0;
        // The first cancel query says no and the second says yes, so one record gets through
        // before the install is cancelled once. The session stays open.
        QTest::newRow("cancel takes effect at the next record")
            << false << succeeding << false << true << 2 << "" << false
            << QStringList{installingText, "Starte: zv CLI installieren"} << 1 << 1;
        // The first query already cancels, so only the start message is forwarded.
        QTest::newRow("cancel while the install still runs")
            << false << QList<ToolInstallProgress>{record("Starte: zv CLI installieren")} << false
            << true << 1 << "" << false << QStringList{installingText} << 1 << 1;
        // The thrown exception is expected not to escape: the result is false and forwarding stops
        // at the message that threw.
        QTest::newRow("a callback that throws")
            << false << succeeding << true << true << 0 << "Lade Trelvix CLI" << false
            << QStringList{installingText, "Starte: zv CLI installieren", "Lade Trelvix CLI"}
            << 1 << 0;
    }
    void ensureZvCliInstalled()
    {
        QFETCH(bool, answersBefore);
        QFETCH(QList<ToolInstallProgress>, records);
        QFETCH(bool, closes);
        QFETCH(bool, answersAfter);
        QFETCH(int, cancelAtCall);
        QFETCH(QString, throwOn);
        QFETCH(bool, installed);
        QFETCH(QStringList, messages);
        QFETCH(int, questions);
        QFETCH(int, cancels);

        ScriptedCli cli;
        cli.answersBefore = answersBefore;
        cli.answersAfter = answersAfter;
        cli.records = records;
        cli.closes = closes;
        QStringList received;
        // Appends before throwing, so the message that throws still appears in received.
        const ZvCliAutoInstall::MessageCallback onMessage = [&](const QString &message) {
            received.append(message);
            if (message == throwOn)
                throw std::runtime_error("callback failed");
        };
        int cancelQuestions = 0;
        // Left empty for rows with 0; those rows expect an empty query to mean the install is
        // never cancelled.
        ZvCliAutoInstall::CancelQuery shouldCancel;
        if (cancelAtCall > 0)
            shouldCancel = [&] { return ++cancelQuestions >= cancelAtCall; };

        const bool result =
            runTask(cli.autoInstall.ensureZvCliInstalled(onMessage, shouldCancel));
        QCOMPARE(result, installed);
        QCOMPARE(received, messages);
        QCOMPARE(cli.questions, questions);
        QCOMPARE(cli.cancels, cancels);
        // The install is requested once with the key zv, unless the tool already answered the
        // first question.
        QCOMPARE(cli.installedKeys, answersBefore ? QStringList() : QStringList{"zv"});
        if (cancelAtCall > 0)
            QCOMPARE(cancelQuestions, cancelAtCall);
    }

    void autoInstallZvCliIfNeeded_data()
    {
        QTest::addColumn<QList<DeveloperToolStatus>>("tools");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QList<ToolInstallProgress>>("records");
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QStringList>("installs");

        // Not installed but flagged as an update. Since the tool answers, the row expects no
        // install, only the plug-in, inspect and persist.
        DeveloperToolStatus update = tool("zv", false, "trelvix 1.7.0");
        update.metadata = {{"zv_update", "true"}, {"zv_local_version", "1.7.0"},
                           {"zv_remote_version", "1.8.0"}};
        const QList<ToolInstallProgress> success{
            record("Installation abgeschlossen.", State::success)};
        const QList<ToolInstallProgress> failure{record("Fehlgeschlagen", State::failure)};

        QTest::newRow("no zv status")
            << QList<DeveloperToolStatus>{tool("git", true), tool("docker", false)} << false
            << success << false << QStringList();
        QTest::newRow("zv installed")
            << QList<DeveloperToolStatus>{tool("git", true), tool("zv", true, "trelvix 1.8.0")}
            << false << success << false << QStringList();
        // Two zv entries: the install runs once, and every entry with executable zv is expected to
        // be replaced by the inspected status.
        QTest::newRow("zv missing and installed")
            << QList<DeveloperToolStatus>{tool("git", true), tool("zv", false), tool("fvm", false),
                                          tool("zv", true)}
            << false << success << true << QStringList{"zv"};
        QTest::newRow("an update answers, so only the plug-in and the status change")
            << QList<DeveloperToolStatus>{update, tool("git", true)} << true << success << true
            << QStringList();
        // A failed install leaves the list unchanged and calls no further collaborator.
        QTest::newRow("the install fails")
            << QList<DeveloperToolStatus>{tool("zv", false), tool("git", true)} << false
            << failure << false << QStringList{"zv"};
    }
    void autoInstallZvCliIfNeeded()
    {
        QFETCH(QList<DeveloperToolStatus>, tools);
        QFETCH(bool, answers);
        QFETCH(QList<ToolInstallProgress>, records);
        QFETCH(bool, replaced);
        QFETCH(QStringList, installs);

        ScriptedCli cli;
        cli.answersBefore = answers;
        cli.records = records;
        const QList<DeveloperToolStatus> result =
            runTask(cli.autoInstall.autoInstallZvCliIfNeeded(tools));
        QCOMPARE(cli.installedKeys, installs);
        // On the unchanged path none of the plug-in, inspect or persist collaborators may run, and
        // nothing is persisted.
        if (!replaced) {
            QCOMPARE(result, tools);
            QCOMPARE(cli.calls, QStringList());
            QVERIFY(!cli.persisted);
            return;
        }
        QCOMPARE(cli.calls, (QStringList{"agent install", "inspect", "persist"}));
        QCOMPARE(result.size(), tools.size());
        // Each zv entry must equal the inspected status and every other entry must stay at its
        // index. The version label is compared first for a clearer failure message.
        for (qsizetype index = 0; index < tools.size(); ++index) {
            const DeveloperToolStatus &expected =
                tools.at(index).executable == "zv" ? cli.inspected : tools.at(index);
            QCOMPARE(result.at(index).versionLabel, expected.versionLabel);
            QVERIFY(result.at(index) == expected);
        }
        // What was persisted must be exactly the list that was returned.
        QCOMPARE(cli.persisted, std::optional(result));
    }

    // Unlike a throwing message callback, an error while persisting is expected to propagate out
    // of the call as StateError.
    void persistingErrorFailsTheCall()
    {
        ScriptedCli cli;
        cli.answersBefore = true;
        cli.persistFails = true;
        const QList<DeveloperToolStatus> tools{tool("zv", false)};
        QVERIFY_THROWS_EXCEPTION(quorrel::core::StateError,
                                 runTask(cli.autoInstall.autoInstallZvCliIfNeeded(tools)));
    }

    void agentPluginInstall_data()
    {
        QTest::addColumn<QStringList>("names");   // the tools in the folder, in this order
        QTest::addColumn<QByteArray>("script");   // what each of them does
        QTest::addColumn<QStringList>("expected");
        // Only the last stdout line is expected. Since both names exist and the output names
        // trelvix, that name is expected to be tried before zv; the arguments are agent install.
        QTest::newRow("three lines, only the last is shown")
            << QStringList{"trelvix", "zv"} << QByteArray("echo eins\necho zwei\necho \"$0 $*\"\n")
            << QStringList{"trelvix agent install"};
        // A nonzero exit is expected to show the stderr line and then the fixed failure line.
        QTest::newRow("zv when trelvix is missing, a failure still names trelvix")
            << QStringList{"zv"} << QByteArray("echo \"$0\"\necho 'Keine Rechte' >&2\nexit 2\n")
            << QStringList{"Keine Rechte", pluginFailed};
        // Found as the only executable in the folder.
        QTest::newRow("tq as the last name")
            << QStringList{"tq"} << QByteArray("echo \"$0 $*\"\n")
            << QStringList{"tq agent install"};
        // Text on stderr is expected to win over the stdout line.
        QTest::newRow("error text after the output")
            << QStringList{"trelvix"} << QByteArray("echo fertig\necho 'Warnung: alt' >&2\n")
            << QStringList{"Warnung: alt"};
        // Exit 1 without output yields only the fixed failure line.
        QTest::newRow("silent failure") << QStringList{"trelvix"} << QByteArray("exit 1\n")
                                        << QStringList{pluginFailed};
        QTest::newRow("silent success") << QStringList{"trelvix"} << QByteArray("exit 0\n")
                                        << QStringList();
        // With no executable found, nothing is reported at all.
        QTest::newRow("no tool at all") << QStringList() << QByteArray() << QStringList();
    }
    void agentPluginInstall()
    {
        QFETCH(QStringList, names);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, expected);
        CliFolder cli;
        QVERIFY(cli.folder.isValid());
        for (const QString &name : names)
            cli.addTool(name, script);

        QStringList lines = cli.ensure();
        // $0 is the full path; the tests compare the names.
        for (QString &line : lines)
            line.replace(cli.folder.path() + "/", "");
        QCOMPARE(lines, expected);
    }

    // A file that is present but not executable is expected to give one line: it starts with the
    // failure text but carries a detail other than the fixed command name.
    void agentPluginThatCannotStart()
    {
        CliFolder cli;
        QVERIFY(cli.folder.isValid());
        cli.addTool("trelvix", "echo never\n", false);
        const QStringList lines = cli.ensure();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("KI-Skills konnten nicht installiert werden (") &&
                     lines.first() != pluginFailed,
                 qPrintable(lines.first()));
    }
};

// A test main without a GUI application, since nothing here needs widgets.
QTEST_GUILESS_MAIN(ZvCliAutoInstallTest)
#include "tst_zv_cli_auto_install.moc"
