/*
 * Exercises the tool inventory of DeveloperWorkspaceService from end to end: a full inventory over
 * the catalogue, a single-tool inspection, and how both work with the persisted status cache. Most
 * tests build an EmptyComputer, a faked Windows machine on which every where lookup fails. They
 * then call inspectTools and check three things: the returned statuses, the calls the runner
 * recorded, and the JSON stored under cacheKey. The helpers keysOf, namesOf, storedKeys and
 * repeatedProbes turn those results into string lists, so QCOMPARE prints readable differences.
 * The last test drops the fakes and runs the service against real processes and files in a
 * temporary folder, and it skips when git or bash is missing.
 */
#include "workspace/developer_workspace_service.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "core/app_version_info.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <nlohmann/json.hpp>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::workspace;
using quorrel::test::FakeProcessRunner;
using quorrel::test::runTask;
using quorrel::test::WindowsTestComputer;

namespace {

// The preferences key under which the service keeps its status cache; storedKeys and the failure
// tests read the raw text stored here.
const QString cacheKey = "platform_tool_status_cache";

// The display names of the catalogue as its statuses carry them (Docker's say "Docker Desktop").
const QStringList statusNames{"Git",
                              "FVM",
                              "nvm-windows",
                              "HVM",
                              "PVM",
                              "Docker Desktop",
                              "Trelvix CLI",
                              "Google Chrome",
                              "Claude Code CLI",
                              "Codex CLI",
                              "Claude Code Desktop",
                              "ChatGPT Desktop",
                              "Cursor",
                              "Antigravity",
                              "VS Code",
                              "Code-Server",
                              "IntelliJ IDEA Ultimate Edition",
                              "Trelvix Extension",
                              "Android SDK"};

// A Windows computer without a single tool: every lookup fails, PowerShell finds nothing.
struct EmptyComputer : WindowsTestComputer
{
    EmptyComputer()
    {
        // Fixed home and temporary folders, so the paths handed to the service don't depend on the
        // machine running the test.
        paths.home = "C:\\Users\\dev";
        paths.temporary = "C:\\Users\\dev\\AppData\\Local\\Temp";
        // Matched whatever the program's case and arguments and for any number of calls, where
        // always exits with 1, so no tool is found on the search path.
        runner.expect("where", FakeProcessRunner::anyArguments())
            .ignoringProgramCase()
            .repeatedly()
            .reply({.exitCode = 1});
        // Every PowerShell call gets an empty reply, so probes that go through PowerShell find
        // nothing.
        runner.expect(powerShell, FakeProcessRunner::anyArguments()).repeatedly().reply({});
    }

    quorrel::core::FixedPlatformPaths paths;
    quorrel::test::MemoryPreferencesStore preferences;
    quorrel::core::NetworkHttpClient http;
    quorrel::test::FakeGitlabAccess gitlab;
    // Declared after every member it takes by reference, so those are constructed before the
    // service; runner, fileSystem, environment and clock are inherited from WindowsTestComputer
    // and so are built even earlier.
    DeveloperWorkspaceService service{runner, fileSystem,  environment, paths,
                                      clock,  preferences, http,        gitlab,
                                      ExecutableSearchRules::Windows};
};

// Executables in list order, so comparing with the catalogue keys checks membership and order at
// once.
QStringList keysOf(const QList<DeveloperToolStatus> &tools)
{
    QStringList keys;
    for (const DeveloperToolStatus &tool : tools)
        keys << tool.executable;
    return keys;
}

// Display names in list order, compared against statusNames.
QStringList namesOf(const QList<DeveloperToolStatus> &tools)
{
    QStringList names;
    for (const DeveloperToolStatus &tool : tools)
        names << tool.name;
    return names;
}

QStringList storedKeys(const quorrel::test::MemoryPreferencesStore &preferences)
{
    // Nothing stored gives an empty list. Otherwise the text is parsed and each tools entry's
    // executable is read, and at() throws if tools or an executable is missing.
    const auto text = preferences.string(cacheKey);
    if (!text)
        return {};
    const quorrel::core::Json cache = quorrel::core::parseJson(text->toUtf8());
    QStringList keys;
    for (const auto &tool : cache.at("tools"))
        keys << QString::fromStdString(tool.at("executable").get<std::string>());
    return keys;
}

// Every process the inventory ran, as program and arguments; a repeat shows a probe asked twice.
QStringList repeatedProbes(const FakeProcessRunner &runner)
{
    QSet<QString> seen;
    QStringList repeats;
    for (const FakeProcessRunner::Call &call : runner.calls()) {
        // The probe key joins the program, the space-separated arguments and the native arguments,
        // with no separator before the native part; two calls count as the same only when all
        // three match.
        const QString probe = call.command.program + ' ' + call.command.arguments.join(' ') +
                              call.command.nativeArguments;
        // Each occurrence after the first is reported, so three identical calls yield two entries.
        if (seen.contains(probe))
            repeats << probe;
        seen.insert(probe);
    }
    return repeats;
}

} // namespace

class ToolInventoryTest : public QObject
{
    Q_OBJECT
private slots:
    // Each test starts with version 0.26.0+208, and cleanup resets it, so no test leaks its
    // version into the next one.
    void init() { quorrel::core::AppVersionInfo::initializeFrom("0.26.0+208"); }
    void cleanup() { quorrel::core::AppVersionInfo::resetForTesting(); }

    void listsTheCatalogueInOrderAndStoresIt()
    {
        EmptyComputer computer;

        const QList<DeveloperToolStatus> tools =
            runTask(computer.service.inspectTools(std::nullopt));

        // The statuses follow the catalogue order even though nothing is installed, and that same
        // order is what gets stored under cacheKey.
        QCOMPARE(keysOf(tools), DeveloperWorkspaceService::toolCatalogueKeys());
        QCOMPARE(namesOf(tools), statusNames);
        QCOMPARE(storedKeys(computer.preferences), DeveloperWorkspaceService::toolCatalogueKeys());
        // Index 17 is the extension entry in statusNames. With no editor found, its German label
        // says no editors were found, and the entry can neither count as installed nor be offered
        // for install.
        const DeveloperToolStatus &extension = tools.at(17);
        QCOMPARE(extension.versionLabel, QString("Keine Editoren gefunden"));
        QVERIFY(!extension.installed);
        QVERIFY(!extension.installEnabled);
        // After the inventory, the service reports a persisted cache, and loading it gives back
        // exactly the list just returned.
        QVERIFY(runTask(computer.service.hasPersistedToolStatuses()));
        QCOMPARE(computer.service.loadPersistedToolStatuses(), std::optional(tools));
    }

    void asksNoProbeTwiceInOneInventory()
    {
        EmptyComputer computer;

        runTask(computer.service.inspectTools(std::nullopt));

        // Joining the repeats gives an empty string only when no program-and-arguments combination
        // ran twice.
        QCOMPARE(repeatedProbes(computer.runner).join(" | "), QString());
        // A later inventory asks again: a tool may have come since.
        const qsizetype first = computer.runner.calls().size();
        runTask(computer.service.inspectTools(std::nullopt));
        QCOMPARE(computer.runner.calls().size(), 2 * first);
    }

    // Docker Desktop running with the code-server image: the Docker, code-server and extension
    // entries ask Docker the same questions, each once.
    void asksDockerEachQuestionOnce()
    {
        EmptyComputer computer;
        const QString docker = "C:\\Program Files\\Docker\\Docker\\resources\\bin\\docker.exe";
        // These two files are what make docker visible, since where still finds nothing.
        computer.fileSystem.addFile(docker);
        computer.fileSystem.addFile("C:\\Program Files\\Docker\\Docker\\Docker Desktop.exe");
        // first(word) builds a matcher that accepts any argument list starting with word, so each
        // rule below covers one docker subcommand whatever follows it.
        const auto first = [](const char *word) {
            return [word](const QStringList &arguments) {
                return !arguments.isEmpty() && arguments.first() == word;
            };
        };
        // Every rule may match repeatedly, so the runner itself never rejects a second identical
        // call; only repeatedProbes catches one.
        computer.runner.expect(docker, first("info")).repeatedly().reply({.standardOutput = "28.2.2\n"});
        computer.runner.expect(docker, {"--version"})
            .repeatedly()
            .reply({.standardOutput = "Docker version 28.2.2, build e6534b4\n"});
        computer.runner.expect(docker, first("image")).repeatedly().reply({.standardOutput = "[{}]\n"});
        computer.runner.expect(docker, first("run"))
            .repeatedly()
            .reply({.standardOutput = "4.99.0 abc123\n"});

        const QList<DeveloperToolStatus> tools =
            runTask(computer.service.inspectTools(std::nullopt));

        // Three catalogue entries depend on these docker answers, yet no docker command line
        // appears twice.
        QCOMPARE(repeatedProbes(computer.runner).join(" | "), QString());
        QVERIFY(tools.at(5).installed);  // docker
        QVERIFY(tools.at(15).installed); // code-server
    }

    void aFailedWriteKeepsTheNewList()
    {
        EmptyComputer computer;
        // The write that stores the inventory fails, so inspectTools throws core::Error.
        computer.preferences.failNextWrite();

        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                 runTask(computer.service.inspectTools(std::nullopt)));

        // The service still holds the freshly inspected list in memory, even though storing it
        // failed.
        const auto remembered = computer.service.loadPersistedToolStatuses();
        QVERIFY(remembered.has_value());
        QCOMPARE(keysOf(*remembered), DeveloperWorkspaceService::toolCatalogueKeys());
    }

    void aFailingInspectionFailsTheInventoryAndKeepsTheStoredCache()
    {
        EmptyComputer computer;
        const QList<DeveloperToolStatus> first =
            runTask(computer.service.inspectTools(std::nullopt));
        const std::optional<QString> stored = computer.preferences.string(cacheKey);
        QVERIFY(stored.has_value());
        // Pointing ANDROID_HOME at a folder whose listing fails makes that entry's inspection
        // throw, and the whole inventory fails with it.
        computer.environment.set("ANDROID_HOME", "C:\\Android\\Sdk");
        computer.fileSystem.addFolder("C:\\Android\\Sdk\\cmdline-tools");
        computer.fileSystem.failListing("C:\\Android\\Sdk\\cmdline-tools");

        QVERIFY_THROWS_EXCEPTION(quorrel::core::Error,
                                 runTask(computer.service.inspectTools(std::nullopt)));

        // Neither the stored text nor the loaded list changes, so a failed inventory leaves the
        // previous result in place.
        QCOMPARE(computer.preferences.string(cacheKey), stored);
        QCOMPARE(computer.service.loadPersistedToolStatuses(), std::optional(first));
    }

    void inspectsOneToolAlone()
    {
        EmptyComputer computer;

        // Inspecting git alone on the empty computer gives the German not-installed label.
        const auto git = runTask(computer.service.inspectSingleTool("git", std::nullopt));
        QVERIFY(git.has_value());
        QCOMPARE(git->executable, QString("git"));
        QCOMPARE(git->versionLabel, QString("Nicht installiert"));
        // Every process started names git or bash in its first argument, so no other catalogue
        // entry was probed.
        for (const FakeProcessRunner::Call &call : computer.runner.calls())
            QVERIFY2(call.command.arguments.value(0).contains("git", Qt::CaseInsensitive) ||
                         call.command.arguments.value(0).contains("bash", Qt::CaseInsensitive),
                     qPrintable(call.command.arguments.join(' ')));
        // A key outside the catalogue gives nullopt rather than a status.
        QCOMPARE(runTask(computer.service.inspectSingleTool("brew", std::nullopt)), std::nullopt);
        // Neither single inspection writes the cache; the full inventory in the other tests is
        // what stores it.
        QVERIFY(!computer.preferences.contains(cacheKey));
    }

    // This computer's own tools, over the real runner and files: git from the system, docker and
    // code as small scripts on a search path of their own.
    void findsGitDockerAndCodeOnLinux()
    {
        const QString realGit = QStandardPaths::findExecutable("git");
        const QString realBash = QStandardPaths::findExecutable("bash");
        if (realGit.isEmpty() || realBash.isEmpty())
            QSKIP("git and bash are needed");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath("bin");
        const QString home = root.filePath("home");
        QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
        // Real git and bash are linked into a private bin folder, which the service sees as its
        // whole PATH, together with the two scripts below.
        QVERIFY(QFile::link(realGit, bin + "/git"));
        QVERIFY(QFile::link(realBash, bin + "/bash"));
        // The docker script answers info, --version, image inspect, and a run whose last argument
        // is --version; any other first argument makes it exit with 2.
        writeScript(bin + "/docker", "#!/bin/sh\n"
                                     "case \"$1\" in\n"
                                     "  info) echo 28.2.2 ;;\n"
                                     "  --version) echo 'Docker version 28.2.2, build e6534b4' ;;\n"
                                     "  image) [ \"$2\" = inspect ] && echo '[{}]' ;;\n"
                                     "  run) for last; do :; done\n"
                                     "       [ \"$last\" = --version ] && printf '4.99.0 abc123\\nwith Code 1.99.0\\n' ;;\n"
                                     "  *) exit 2 ;;\n"
                                     "esac\n");
        // code prints three lines for --version, and only the first is expected as its label.
        writeScript(bin + "/code", "#!/bin/sh\n[ \"$1\" = --version ] && printf '1.99.0\\nabcdef\\nx64\\n'\n");

        quorrel::core::QProcessRunner runner;
        quorrel::core::LocalFileSystem files;
        quorrel::core::MemoryEnvironment environment;
        // PATH holds only bin, and HOME is an empty folder, so only the linked programs and
        // scripts can be found.
        environment.set("PATH", bin);
        environment.set("HOME", home);
        quorrel::core::FixedPlatformPaths paths;
        paths.home = home;
        paths.temporary = root.filePath("tmp");
        quorrel::core::SystemClock clock;
        quorrel::test::MemoryPreferencesStore preferences;
        quorrel::core::NetworkHttpClient http;
        quorrel::test::FakeGitlabAccess gitlab;
        DeveloperWorkspaceService service(runner, files, environment, paths, clock, preferences,
                                          http, gitlab, ExecutableSearchRules::Posix);

        const QList<DeveloperToolStatus> tools = runTask(service.inspectTools(std::nullopt));

        QCOMPARE(keysOf(tools), DeveloperWorkspaceService::toolCatalogueKeys());
        // Looks a status up by executable. A missing key falls back to a default-constructed
        // status, so the checks below fail instead of crashing.
        const auto tool = [&tools](const QString &key) {
            for (const DeveloperToolStatus &status : tools)
                if (status.executable == key)
                    return status;
            return DeveloperToolStatus{};
        };
        QVERIFY(tool("git").installed);
        // git's label is the real git's first output line followed by the note that name and email
        // are missing, with HOME pointing at an empty folder.
        QCOMPARE(tool("git").versionLabel, firstLine(realGit, {"--version"}) + " · Name und E-Mail fehlen");
        QCOMPARE(tool("git").executablePath, std::optional(bin + "/git"));
        QVERIFY(tool("docker").installed);
        QCOMPARE(tool("docker").versionLabel, QString("Docker version 28.2.2, build e6534b4"));
        QVERIFY(tool("code-server").installed);
        QCOMPARE(tool("code-server").versionLabel, QString("4.99.0 abc123"));
        // code-server is found through the docker script rather than as a file. Its path is
        // therefore the docker: form, and its label is the first line of the run output.
        QCOMPARE(tool("code-server").executablePath, std::optional<QString>("docker:code-server"));
        QVERIFY(tool("code").installed);
        QCOMPARE(tool("code").versionLabel, QString("1.99.0"));
        QCOMPARE(tool("code").executablePath, std::optional(bin + "/code"));
        QVERIFY(!tool("claude").installed);
        QVERIFY(!tool("zv").installed);
        // On Posix rules, nvm is flagged through its metadata as unavailable on this platform.
        QCOMPARE(tool("nvm").metadataValue(quorrel::workspace::tool_metadata::platformUnavailable),
                 QString("true"));
    }

private:
    // Writes the script and gives the owner read, write and execute rights, so the real runner can
    // start it through its shebang line.
    static void writeScript(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    }

    // Runs the program once, waiting up to ten seconds, and returns its first stdout line trimmed;
    // on a timeout it returns an empty string.
    static QString firstLine(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(10000))
            return {};
        return QString::fromUtf8(process.readAllStandardOutput()).section('\n', 0, 0).trimmed();
    }
};

// Test main that needs no GUI; the moc include builds the Q_OBJECT code of a class declared only
// in this .cpp file.
QTEST_GUILESS_MAIN(ToolInventoryTest)
#include "tst_tool_inventory.moc"
