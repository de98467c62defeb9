/*
 * Runs AgentPluginInstaller::ensureAgentPluginInstalled against real shell scripts written into a
 * temporary folder, which an in-memory environment makes the whole PATH, so ExecutableResolver
 * with Posix rules finds them and QProcessRunner starts them. CliFolder owns the folder and every
 * collaborator the installer needs. Each test adds scripts, calls ensure, and compares the
 * reported lines, with the folder path stripped, and how often the process callback got a running
 * process. The rows cover which tool runs, which output line is reported, the failure text and a
 * tool left without input; a last test kills the handed process to end the call.
 */
#include "workspace/agent_plugin_install.h"

#include "workspace/executable_resolver.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::runTask;

namespace {

// Reported after the tool's own line when it exits non-zero; it names trelvix even when zv ran.
const QString pluginFailed = "KI-Skills konnten nicht installiert werden (trelvix agent install).";

// Shell scripts named as the platform CLI in a folder of their own, the only one on PATH, run
// as real processes.
struct CliFolder
{
    // PATH holds only the temporary folder, so the resolver sees no tools but the scripts added
    // here.
    CliFolder() { environment.set("PATH", folder.path()); }

    void addTool(const QString &name, const QByteArray &script)
    {
        QFile file(folder.filePath(name));
        // QVERIFY inside this helper only returns from addTool on failure; the failure is recorded
        // and the calling test goes on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n" + script);
        file.close();
        // The owner execute bit together with the shebang line lets the process runner start the
        // script through sh.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    }

    // The lines sent, with the folder's path taken out of them.
    QStringList ensure(ProcessCallback onProcess)
    {
        QStringList lines;
        const AgentPluginInstaller::MessageCallback onLine = [&lines](const QString &line) {
            lines.append(line);
        };
        runTask(installer.ensureAgentPluginInstalled(onLine, std::move(onProcess)));
        // A script that echoes "$0 $*" prints the resolved full path, e.g. "<folder>/trelvix agent
        // install fertig", which becomes "trelvix agent install fertig".
        for (QString &line : lines)
            line.replace(folder.path() + "/", "");
        return lines;
    }

    QTemporaryDir folder;
    quorrel::core::MemoryEnvironment environment{
        {}, quorrel::core::MemoryEnvironment::Names::CaseSensitive};
    quorrel::core::QProcessRunner runner;
    quorrel::core::LocalFileSystem fileSystem;
    quorrel::core::SystemClock clock;
    ExecutableResolver resolver{runner, fileSystem, environment, clock,
                                ExecutableSearchRules::Posix};
    AgentPluginInstaller installer{resolver, runner};
};

} // namespace

class AgentPluginInstallTest : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QStringList>("names"); // the tools in the folder
        QTest::addColumn<QByteArray>("script"); // what each of them does
        QTest::addColumn<QStringList>("expected");
        // Three stdout lines, but only the last is reported; trelvix is chosen over zv and tq, and
        // it is called with the arguments agent install.
        QTest::newRow("three lines: only the last one")
            << QStringList{"trelvix", "zv", "tq"}
            << QByteArray("echo 'Skills werden geladen'\necho '3 Skills gefunden'\n"
                          "echo \"$0 $* fertig\"\n")
            << QStringList{"trelvix agent install fertig"};
        // Without trelvix, zv is chosen over tq; its echoed line comes first, then exit status 4
        // adds pluginFailed.
        QTest::newRow("zv when trelvix does not resolve; the failure still names trelvix")
            << QStringList{"zv", "tq"} << QByteArray("echo \"$0 $*\"\nexit 4\n")
            << QStringList{"zv agent install", pluginFailed};
        // The stderr error text is what gets reported, not the earlier stdout line, and exit 1
        // adds the failure message.
        QTest::newRow("a non-zero exit after error text")
            << QStringList{"trelvix"}
            << QByteArray("echo 'Lade Skills'\necho 'Fehler: kein Netz' >&2\nexit 1\n")
            << QStringList{"Fehler: kein Netz", pluginFailed};
        // read gets no input, so answer is empty; the echoed "gelesen: " comes back trimmed to
        // "gelesen:", and exit 0 adds no failure line.
        QTest::newRow("a tool waiting for input gets none")
            << QStringList{"trelvix"} << QByteArray("read answer\necho \"gelesen: $answer\"\n")
            << QStringList{"gelesen:"};
    }
    void lines()
    {
        QFETCH(QStringList, names);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, expected);
        CliFolder cli;
        QVERIFY(cli.folder.isValid());
        for (const QString &name : names)
            cli.addTool(name, script);

        int handed = 0;
        bool runningWhenHanded = false;
        // The callback records how often it runs and whether the process was still running at that
        // moment.
        const QStringList lines = cli.ensure([&](quorrel::core::RunningProcess &process) {
            ++handed;
            runningWhenHanded = process.isRunning();
        });
        QCOMPARE(lines, expected);
        QCOMPARE(handed, 1);
        QVERIFY(runningWhenHanded);
    }

    // With no tool on PATH nothing runs: no line, not even the failure message, and no process
    // handed.
    void nothingHandedWithoutATool()
    {
        CliFolder cli;
        QVERIFY(cli.folder.isValid());
        int handed = 0;
        const QStringList lines = cli.ensure([&](quorrel::core::RunningProcess &) { ++handed; });
        QCOMPARE(lines, QStringList());
        QCOMPARE(handed, 0);
    }

    // What a cancelled clone does with the handed process: kill its tree. Without the kill the
    // tool would sleep past the test's limit.
    void killingTheHandedProcessEndsTheCall()
    {
        CliFolder cli;
        QVERIFY(cli.folder.isValid());
        cli.addTool("trelvix", "echo bereit\nsleep 300\necho nie\n");

        // QPointer turns null once the RunningProcess object is deleted, which the end of the test
        // checks.
        QPointer<quorrel::core::RunningProcess> handed;
        const QStringList lines = cli.ensure([&](quorrel::core::RunningProcess &process) {
            handed = &process;
            // Using the process as the connection's context ties the connection to its life; the
            // first stdout chunk, "bereit", triggers killTree, so sleep 300 never finishes and the
            // killed run reports pluginFailed.
            QObject::connect(&process, &quorrel::core::RunningProcess::standardOutputReceived,
                             &process, [&process](const QByteArray &) { process.killTree(); });
        });
        QCOMPARE(lines, (QStringList{"bereit", pluginFailed}));
        // The process belonged to the call and went with it.
        QVERIFY(handed.isNull());
    }
};

QTEST_GUILESS_MAIN(AgentPluginInstallTest)
#include "tst_agent_plugin_install.moc"
