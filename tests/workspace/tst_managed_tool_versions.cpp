/*
 * Tests how the workspace service finds the versions installed by tool managers (fvm, hvm, pvm,
 * nvm and asdf or another manager with a plugin). The parsers are checked against canned console
 * output, and asdfProcessEnvironment against variable sets for both search rules. The service
 * itself runs on an in-memory Windows computer, where a fake process runner answers scripted
 * manager runs and a fake clock drives the timeout. Shell scripts placed on a real search path
 * then check the same listings as real child processes under Posix rules. Each slot ending in
 * _data fills a table whose rows QFETCH reads in the slot of the same name. Listing coroutines
 * finish through runTask, or through noteVersions while the test drives events and the clock.
 */
#include "workspace/managed_tool_versions.h"

#include "workspace/developer_workspace_service.h"

#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fake_gitlab_access.h"
#include "support/memory_preferences_store.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::core::MemoryEnvironment;
using quorrel::test::FakeProcessRunner;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

namespace {

// Batch files are expected to run through this shell, with shellSwitches plus a quoted command
// line passed as native arguments rather than as an argument list.
const QString commandShell = "C:\\Windows\\System32\\cmd.exe";
// Prefix of every expected native command line. The quoted file and arguments follow, wrapped in
// one more pair of quotes.
const QString shellSwitches = "/d /v:off /s /c ";
// A .bat manager, so the dispatch rows expect fvm to go through commandShell instead of running
// directly.
const QString fvmBat = "C:\\Users\\dev\\AppData\\Local\\Pub\\Cache\\bin\\fvm.bat";
const QString hvmExe = "C:\\Users\\dev\\AppData\\Local\\hvm\\hvm.exe";
const QString pvmExe = "C:\\Users\\dev\\.pvm\\bin\\pvm.exe";
const QString asdfExe = "C:\\Users\\dev\\.asdf\\bin\\asdf.exe";
const QString nvmFolder = "C:\\Users\\dev\\AppData\\Local\\nvm";
const QString nvmExe = nvmFolder + "\\nvm.exe";
// The three Homebrew asdf folders in the order the Windows PATH is expected to list them. The
// Posix rows turn each ';' into ':'.
const QString brewFolders = "/opt/homebrew/opt/asdf/libexec/bin;/usr/local/opt/asdf/libexec/bin;"
                            "/home/linuxbrew/.linuxbrew/opt/asdf/libexec/bin";

// Output as the managers print it on a Windows console.
const QByteArray fvmOutput = "Cache Directory:  C:\\Users\\dev\\fvm\\versions\r\n"
                             "Directory Size: 1.20 GB\r\n\r\n"
                             "3.19.0 \xe2\x97\x8f\r\n3.16.9\r\n";
// Versions sit between the cached-versions heading and the cache directory line. The default
// version above the heading must not be counted.
const QByteArray hvmOutput = "The default version of Hugo is v0.121.1.\r\n\r\n"
                             "Cached versions of the Hugo executable:\r\n\r\n"
                             "v0.122.0\r\nv0.121.1\r\n\r\n"
                             "Cache directory: C:\\Users\\dev\\AppData\\Local\\hvm\r\n";
// One line carries a current marker and one a php prefix, and both versions should still come out.
const QByteArray pvmOutput = "Installed versions:\r\n    8.2.10 (current)\r\n    php 8.3\r\n";
// The asterisk marks the current version and is expected to be stripped.
const QByteArray asdfOutput = "  18.19.0\r\n *20.11.1\r\n";
// Expected to give 22.14.0 and 20.11.1, with the marker and the note in parentheses removed.
const QByteArray nvmOutput =
    "\r\n  * 22.14.0 (Currently using 64-bit executable)\r\n    20.11.1\r\n";

// Metadata whose only entry is the manager key, so dispatch depends on the manager name alone.
ToolMetadata managedBy(const QString &manager)
{
    return {{QString(tool_metadata::manager), manager}};
}

// Metadata with only a plugin name and no manager key. The dispatch rows show that this alone is
// enough to run asdf.
ToolMetadata asdfPlugin(const QString &plugin)
{
    return {{QString(tool_metadata::pluginName), plugin}};
}

// A fixed name and executable, so only the metadata varies between the rows that use it.
DeveloperToolStatus statusWith(const ToolMetadata &metadata)
{
    // Every field except metadata is fixed.
    DeveloperToolStatus status;
    status.name = "Tool";
    status.executable = "tool";
    status.metadata = metadata;
    return status;
}

// Stores the listing result in the caller's optional, which stays empty until the task finishes.
// The timeout test can therefore check that no answer has arrived while it advances the clock.
QCoro::Task<> noteVersions(QCoro::Task<QStringList> task, std::optional<QStringList> &versions)
{
    versions = co_await std::move(task);
}

// The whole workspace service on a Windows computer in memory.
struct WindowsComputer : WindowsTestComputer
{
    // Gives the home and temp folders the profile paths used by the manager locations above.
    WindowsComputer()
    {
        paths.home = "C:\\Users\\dev";
        paths.temporary = "C:\\Users\\dev\\AppData\\Local\\Temp";
    }

    // nvm is expected to need its settings file next to the executable as well. The file names the
    // nvm folder as root and gives a path line.
    void installNvm()
    {
        fileSystem.addFile(nvmExe);
        // CRLF endings, as a Windows nvm writes its settings.
        fileSystem.addFile(nvmFolder + "\\settings.txt",
                           "root: " + nvmFolder.toUtf8() + "\r\npath: C:\\nvm4w\\nodejs\r\n");
    }

    // Fixed home and temp folders instead of asking the system.
    quorrel::core::FixedPlatformPaths paths;
    quorrel::test::MemoryPreferencesStore preferences;
    quorrel::core::NetworkHttpClient http;
    quorrel::test::FakeGitlabAccess gitlab;
    // Declared last, so the members it receives by reference are already built when it is
    // constructed. It uses Windows executable search rules, which send .bat and .cmd files through
    // the command shell.
    DeveloperWorkspaceService service{runner, fileSystem, environment,
                                      paths,  clock,      preferences,
                                      http,   gitlab,     ExecutableSearchRules::Windows};
};

// How a scripted manager run ends.
enum class Outcome { Lists, ExitsNonZero, TimesOut, Missing };

} // namespace

// Registers both types with Qt's meta-type system, so data columns can hold them and QFETCH can
// read them back.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(quorrel::workspace::ExecutableSearchRules)

class ManagedToolVersionsTest : public QObject
{
    Q_OBJECT
private slots:
    // The rows show the asdf rules: each '*' is removed, surrounding blanks are trimmed, empty
    // lines are skipped, and order and duplicates are kept.
    void asdfListing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("versions");
        // Works with LF endings and no indentation as well as CRLF.
        QTest::newRow("indented, marked and an empty line") << "  1.2.3\n*2.0.0\n\n"
                                                            << QStringList{"1.2.3", "2.0.0"};
        QTest::newRow("the current one marked after its blank")
            << " 18.19.0\r\n *20.11.1\r\n 22.14.0\r\n"
            << QStringList{"18.19.0", "20.11.1", "22.14.0"};
        // Asterisks are removed wherever they stand in a line, not only at its front.
        QTest::newRow("every mark goes") << "*1.0.0*\n" << QStringList{"1.0.0"};
        // After its marks are stripped this line is empty, so it is skipped like a blank one.
        QTest::newRow("a line of marks alone adds nothing") << "**\n 3.12.1\n"
                                                            << QStringList{"3.12.1"};
        // No sorting and no de-duplication: three lines give three entries.
        QTest::newRow("duplicates and order kept") << "2.0.0\n1.0.0\n2.0.0\n"
                                                   << QStringList{"2.0.0", "1.0.0", "2.0.0"};
        // Whitespace-only input gives an empty list.
        QTest::newRow("blank") << " \r\n\r\n" << QStringList{};
    }

    // Runs each asdf row through the parser.
    void asdfListing()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, versions);
        QCOMPARE(parseAsdfPluginVersions(output), versions);
    }

    // The rows show fvm output: headings, channel names, notes, cache lines and table rows are
    // dropped, and marker characters on either side of a version are removed.
    void fvmListing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("versions");
        // The cache and size header lines give nothing, and the marked 3.19.0 still counts.
        QTest::newRow("cache heading, marked global version")
            << QString::fromUtf8(fvmOutput) << QStringList{"3.19.0", "3.16.9"};
        QTest::newRow("a mark in front") << QString::fromUtf8("\xe2\x97\x8f 3.22.0\n2.10.5\n")
                                         << QStringList{"3.22.0", "2.10.5"};
        // The first line starts with a version but mentions CACHE, so it is dropped, and 1 cached
        // version is dropped too; only 3.16.9 is left.
        QTest::newRow("cache lines dropped even when they begin with a digit")
            << "3.19.0 (CACHE: C:\\fvm\\versions\\3.19.0)\n3.16.9\n1 cached version\n"
            << QStringList{"3.16.9"};
        // Channel names and a sentence are skipped, so only the dotted version is returned.
        QTest::newRow("channels and notes are not versions")
            << "stable\nbeta\nNo SDKs have been installed yet.\n3.7.12\n"
            << QStringList{"3.7.12"};
        // A line starting with a border character gives nothing, even though it holds a version.
        QTest::newRow("table rows begin with a border")
            << QString::fromUtf8("\xe2\x94\x82 3.19.0 \xe2\x94\x82 stable \xe2\x94\x82\n")
            << QStringList{};
        // Empty input gives an empty list.
        QTest::newRow("blank") << "\r\n  \r\n" << QStringList{};
    }

    // Runs each fvm row through the parser.
    void fvmListing()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, versions);
        QCOMPARE(parseFvmInstalledVersions(output), versions);
    }

    // The rows show hvm output: only lines after the cached-versions heading count, and the list
    // ends at an empty line that follows a version or at the cache directory line.
    void hvmListing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("versions");
        // The default version above the heading is ignored, and the two cached versions come back
        // in printed order.
        QTest::newRow("status with default, cached versions and cache folder")
            << QString::fromUtf8(hvmOutput) << QStringList{"v0.122.0", "v0.121.1"};
        // The Cache directory line ends the list, so v0.1.0 after it is ignored.
        QTest::newRow("versions straight below the heading, ended by the cache line")
            << "Cached versions of the Hugo executable:\nv0.120.4\nCache directory: /c\nv0.1.0\n"
            << QStringList{"v0.120.4"};
        // Empty lines before the first version are skipped, padding around v0.119.0 is trimmed,
        // and the empty line after it stops the list before v0.118.2.
        QTest::newRow("the first empty line after a version ends the list")
            << "Cached versions of the Hugo executable:\n\n\n  v0.119.0  \n\nv0.118.2\n"
            << QStringList{"v0.119.0"};
        // Lines that are not plain v-versions are skipped without ending the list, so v0.117.0
        // still counts.
        QTest::newRow("other lines below the heading are skipped")
            << "Cached versions of the Hugo executable:\n* v0.1\nversion\nvx\nv0.117.0\n"
            << QStringList{"v0.117.0"};
        // Only the version after the heading counts; v0.121.1 above it is ignored.
        QTest::newRow("versions above the heading do not count")
            << "v0.121.1\nCached versions of the Hugo executable:\n\nv0.100.0\n"
            << QStringList{"v0.100.0"};
        // Without the heading nothing counts, not even a line that is only a version.
        QTest::newRow("no heading")
            << "The current directory is configured to use Hugo v0.118.2.\nv0.118.2\n"
            << QStringList{};
        // A heading followed only by the cache line gives an empty list.
        QTest::newRow("heading with nothing cached")
            << "Cached versions of the Hugo executable:\n\nCache directory: /c\n"
            << QStringList{};
    }

    // Runs each hvm row through the parser.
    void hvmListing()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, versions);
        QCOMPARE(parseHvmInstalledVersions(output), versions);
    }

    // The rows show pvm output: each line gives at most its first version, which needs major.minor
    // and is cut to three parts.
    void pvmListing_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("versions");
        QTest::newRow("current mark and a php prefix") << "8.2.10 (current)\nphp 8.3\n"
                                                       << QStringList{"8.2.10", "8.3"};
        // The indented list under its heading gives the same versions as the bare lines.
        QTest::newRow("list with heading")
            << QString::fromUtf8(pvmOutput) << QStringList{"8.2.10", "8.3"};
        QTest::newRow("first match of a line, three parts at most")
            << "PHP 8.1.27 nts x64 (from 7.4)\n8.4.1.5\n"
            << QStringList{"8.1.27", "8.4.1"};
        // A line holding only 8 has no minor part and gives nothing.
        QTest::newRow("lines without major.minor add nothing")
            << "No PHP versions installed.\nversion 8\n"
            << QStringList{};
    }

    // Runs each pvm row through the parser.
    void pvmListing()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, versions);
        QCOMPARE(parsePvmInstalledVersions(output), versions);
    }

    // A manager run that gave no output at all reaches each parser as nullopt, which gives an
    // empty list.
    void noOutputListsNothing()
    {
        QCOMPARE(parseAsdfPluginVersions(std::nullopt), QStringList());
        QCOMPARE(parseFvmInstalledVersions(std::nullopt), QStringList());
        QCOMPARE(parseHvmInstalledVersions(std::nullopt), QStringList());
        QCOMPARE(parsePvmInstalledVersions(std::nullopt), QStringList());
    }

    // Each row gives the rules, the starting variables, the asdf executable path and the expected
    // ASDF_DATA_DIR and PATH. The expected PATH order is data shims, data bin, the executable's
    // folder, the Homebrew folders, the home .linuxbrew folder, then the old search path.
    void asdfEnvironment_data()
    {
        using Variables = QMap<QString, QString>;
        QTest::addColumn<ExecutableSearchRules>("rules");
        QTest::addColumn<Variables>("program");
        QTest::addColumn<QString>("asdf");
        QTest::addColumn<QString>("dataFolder");
        QTest::addColumn<QString>("path");

        const QString profileAsdf = "C:\\Users\\dev\\.asdf";
        // Windows-style names, including the mixed-case Path.
        const Variables windows{{"USERPROFILE", "C:\\Users\\dev"},
                                {"Path", "C:\\Windows;C:\\bin"},
                                {"SystemRoot", "C:\\Windows"}};
        // asdf lives in the profile's .asdf\bin, so that folder appears twice: once as the data
        // bin and once as the executable's folder.
        QTest::newRow("windows, data folder in the profile")
            << ExecutableSearchRules::Windows << windows << asdfExe << "C:\\Users\\dev\\.asdf"
            << profileAsdf + "\\shims;" + profileAsdf + "\\bin;" + profileAsdf + "\\bin;" +
                   brewFolders +
                   ";C:\\Users\\dev\\.linuxbrew\\opt\\asdf\\libexec\\bin;C:\\Windows;C:\\bin";
        // A data folder named in lower case overrides the profile default, because Windows rows
        // look names up case-insensitively. The search path now comes from upper-case PATH.
        Variables ownData = windows;
        ownData.insert("asdf_data_dir", "D:\\asdf data");
        ownData.insert("PATH", "C:\\Windows");
        ownData.remove("Path");
        QTest::newRow("windows, its own data folder in any letter case")
            << ExecutableSearchRules::Windows << ownData << "C:\\Tools\\asdf.exe"
            << "D:\\asdf data"
            << "D:\\asdf data\\shims;D:\\asdf data\\bin;C:\\Tools;" + brewFolders +
                   ";C:\\Users\\dev\\.linuxbrew\\opt\\asdf\\libexec\\bin;C:\\Windows";
        QTest::newRow("windows, no profile and no search path")
            << ExecutableSearchRules::Windows << Variables{{"SystemRoot", "C:\\Windows"}} << asdfExe
            << ".\\.asdf"
            << ".\\.asdf\\shims;.\\.asdf\\bin;C:\\Users\\dev\\.asdf\\bin;" + brewFolders +
                   ";.\\.linuxbrew\\opt\\asdf\\libexec\\bin;";

        // USERPROFILE is present but should be ignored under Posix, where HOME decides the
        // folders.
        const Variables posix{
            {"HOME", "/home/dev"}, {"PATH", "/usr/bin:/bin"}, {"USERPROFILE", "C:\\Users\\x"}};
        const QString posixBrew = QString(brewFolders).replace(';', ':');
        QTest::newRow("posix, data folder in the home")
            << ExecutableSearchRules::Posix << posix << "/home/dev/.local/bin/asdf"
            << "/home/dev/.asdf"
            << "/home/dev/.asdf/shims:/home/dev/.asdf/bin:/home/dev/.local/bin:" + posixBrew +
                   ":/home/dev/.linuxbrew/opt/asdf/libexec/bin:/usr/bin:/bin";
        Variables posixOwnData = posix;
        posixOwnData.insert("ASDF_DATA_DIR", "/srv/asdf");
        posixOwnData.remove("PATH");
        // ASDF_DATA_DIR replaces the home default. With no PATH, the list ends at the .linuxbrew
        // folder.
        QTest::newRow("posix, its own data folder, no search path")
            << ExecutableSearchRules::Posix << posixOwnData << "/usr/bin/asdf"
            << "/srv/asdf"
            << "/srv/asdf/shims:/srv/asdf/bin:/usr/bin:" + posixBrew +
                   ":/home/dev/.linuxbrew/opt/asdf/libexec/bin";
    }

    // Checks that asdfProcessEnvironment returns the starting variables, with ASDF_DATA_DIR and
    // PATH set, and on Windows also Path set to the same value.
    void asdfEnvironment()
    {
        using Variables = QMap<QString, QString>;
        QFETCH(ExecutableSearchRules, rules);
        QFETCH(Variables, program);
        QFETCH(QString, asdf);
        QFETCH(QString, dataFolder);
        QFETCH(QString, path);
        const bool windows = rules == ExecutableSearchRules::Windows;
        // Name case follows the rules, so Windows rows find asdf_data_dir and Path under any
        // letter case.
        const MemoryEnvironment environment(program, windows
                                                         ? MemoryEnvironment::Names::CaseInsensitive
                                                         : MemoryEnvironment::Names::CaseSensitive);

        const Variables variables = asdfProcessEnvironment(environment, asdf, rules);

        Variables expected;
        // Builds the expected map from the starting variables.
        for (auto it = program.cbegin(); it != program.cend(); ++it) {
            // On Windows every spelling of PATH or ASDF_DATA_DIR is dropped before the new values
            // go in. For example, the asdf_data_dir row loses its lower-case key. Under Posix the
            // keys are kept and the inserts below overwrite the exact names.
            const bool replaced = it.key().compare("PATH", Qt::CaseInsensitive) == 0 ||
                                  it.key().compare("ASDF_DATA_DIR", Qt::CaseInsensitive) == 0;
            if (!windows || !replaced)
                expected.insert(it.key(), it.value());
        }
        expected.insert("ASDF_DATA_DIR", dataFolder);
        expected.insert("PATH", path);
        // Windows also gets Path, so a lookup by either spelling sees the new search path.
        if (windows)
            expected.insert("Path", path);
        QCOMPARE(variables, expected);
    }

    // Each manager is given as the file the service should find, the program and arguments
    // expected to run, the output it prints and the versions expected back. The table then expands
    // every manager into one row per outcome.
    void dispatchesByManager_data()
    {
        QTest::addColumn<ToolMetadata>("metadata");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("nativeArguments");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QStringList>("versions");
        QTest::addColumn<Outcome>("outcome");

        // One manager's scripted run. nativeArguments is used only when the run goes through the
        // command shell.
        struct Manager
        {
            const char *name;
            ToolMetadata metadata;
            QString file;
            QString program;
            QStringList arguments;
            QString nativeArguments;
            QByteArray output;
            QStringList versions;
        };
        // fvm runs through cmd.exe with no argument list. Its native line quotes the .bat path and
        // list, then wraps the whole command in one more pair of quotes.
        const QList<Manager> managers{
            {"fvm",
             managedBy("fvm"),
             fvmBat,
             commandShell,
             {},
             shellSwitches + "\"\"" + fvmBat + "\" \"list\"\"",
             fvmOutput,
             {"3.19.0", "3.16.9"}},
            {"hvm",
             managedBy("hvm"),
             hvmExe,
             hvmExe,
             {"status"},
             {},
             hvmOutput,
             {"v0.122.0", "v0.121.1"}},
            {"pvm", managedBy("pvm"), pvmExe, pvmExe, {"list"}, {}, pvmOutput, {"8.2.10", "8.3"}},
            {"nvm",
             managedBy("nvm"),
             nvmExe,
             nvmExe,
             {"list"},
             {},
             nvmOutput,
             {"22.14.0", "20.11.1"}},
            {"asdf plugin",
             asdfPlugin("nodejs"),
             asdfExe,
             asdfExe,
             {"list", "nodejs"},
             {},
             asdfOutput,
             {"18.19.0", "20.11.1"}},
            {"another manager with a plugin",
             {{"manager", "rtx"}, {"pluginName", "python"}},
             asdfExe,
             asdfExe,
             {"list", "python"},
             {},
             "  3.12.1\r\n",
             {"3.12.1"}},
        };
        for (const Manager &manager : managers) {
            // Adds one row for this manager. Only the outcome and the expected versions change
            // between its rows.
            const auto row = [&](const char *outcomeName, Outcome outcome, QStringList versions) {
                QTest::addRow("%s, %s", manager.name, outcomeName)
                    << manager.metadata << manager.file << manager.program << manager.arguments
                    << manager.nativeArguments << manager.output << versions << outcome;
            };
            // On success the parsed versions are expected. Every other outcome expects an empty
            // list.
            row("lists", Outcome::Lists, manager.versions);
            // nvm's listing tries once more through cmd.exe after a non-zero exit (see WindowsNvm).
            if (QByteArray(manager.name) != "nvm")
                row("exits non-zero after printing versions", Outcome::ExitsNonZero, {});
            // A run past the timeout gives an empty list.
            row("times out", Outcome::TimesOut, {});
            // A manager that cannot be found gives an empty list.
            row("missing", Outcome::Missing, {});
        }
    }

    // Scripts one manager run and checks the listing, which program was called, and the 15 s
    // timeout it was given.
    void dispatchesByManager()
    {
        QFETCH(ToolMetadata, metadata);
        QFETCH(QString, file);
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(QString, nativeArguments);
        QFETCH(QByteArray, output);
        QFETCH(QStringList, versions);
        QFETCH(Outcome, outcome);

        WindowsComputer computer;
        // Every where lookup fails and no manager file exists, so the service has nothing to run.
        if (outcome == Outcome::Missing) {
            computer.runner.expect("where", FakeProcessRunner::anyArguments())
                .repeatedly()
                .reply({.exitCode = 1});
        } else {
            // nvm is expected to need its settings file next to the executable.
            if (file == nvmExe)
                computer.installNvm();
            computer.fileSystem.addFile(file);
            ScriptedProcess reply{.standardOutput = output};
            if (outcome == Outcome::ExitsNonZero)
                reply.exitCode = 1;
            // Ten minutes is far beyond the timeout, so only the timeout can end this run.
            if (outcome == Outcome::TimesOut)
                reply.delay = 10min;
            auto &expectation = computer.runner.expect(program, arguments).reply(reply);
            // Only the batch-file route passes native arguments. Other programs are matched by
            // their argument list.
            if (!nativeArguments.isEmpty())
                expectation.withNativeArguments(nativeArguments);
        }

        std::optional<QStringList> answer;
        auto listing =
            noteVersions(computer.service.loadManagedToolVersions(statusWith(metadata)), answer);
        // The event processing lets the coroutine start the run before the clock moves. At 14 s
        // there is still no answer, and one more second reaches the 15 s timeout, after which the
        // empty answer arrives.
        if (outcome == Outcome::TimesOut) {
            processEventsFor(20ms);
            computer.clock.advance(14s);
            processEventsFor(20ms);
            QVERIFY(!answer.has_value());
            computer.clock.advance(1s);
        }
        // Real time allowed for the coroutine to finish after the fake clock has moved.
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 5000);
        QCOMPARE(*answer, versions);

        if (outcome == Outcome::Missing) {
            // Only lookups ran; the manager itself never did.
            for (const QString &called : computer.programsCalled())
                QCOMPARE(called, QString("where"));
            // Ensures the loop above checked at least one call and did not pass on an empty list.
            QVERIFY(!computer.programsCalled().isEmpty());
        } else {
            // Every scripted reply was used, the manager ran exactly once, and it ran with a 15 s
            // timeout.
            QCOMPARE(computer.runner.unconsumedExpectations(), QStringList());
            QCOMPARE(computer.callsOf(program).size(), 1);
            QCOMPARE(computer.callsOf(program).first().command.timeout,
                     std::optional<std::chrono::milliseconds>(15s));
        }
    }

    // The service sets a full environment for asdf, built from the computer's variables by
    // asdfProcessEnvironment, and does not add to the host process's own.
    void asdfRunsWithItsEnvironment()
    {
        WindowsComputer computer;
        // Only the mixed-case Path is left, so the search path must be found without regard to
        // case.
        computer.environment.unset("PATH");
        computer.environment.set("Path", "C:\\Windows;C:\\bin");
        computer.fileSystem.addFile(asdfExe);
        computer.runner.expect(asdfExe, {"list", "golang"})
            .reply({.standardOutput = "  1.22.5\r\n *1.23.1\r\n"});

        const QStringList versions = runTask(computer.service.loadAsdfPluginVersions("golang"));

        QCOMPARE(versions, QStringList({"1.22.5", "1.23.1"}));
        const quorrel::core::ProcessCommand command = computer.callsOf(asdfExe).first().command;
        // The child gets exactly the map below, not the host's variables merged with it.
        QVERIFY(command.replaceEnvironment);
        QCOMPARE(command.environment, asdfProcessEnvironment(computer.environment, asdfExe,
                                                             ExecutableSearchRules::Windows));
        QCOMPARE(command.environment.value("ASDF_DATA_DIR"), QString("C:\\Users\\dev\\.asdf"));
        // The data bin and asdf's own folder are both .asdf\bin, so it appears twice after the
        // shims folder.
        QVERIFY(command.environment.value("PATH").startsWith(
            "C:\\Users\\dev\\.asdf\\shims;C:\\Users\\dev\\.asdf\\bin;C:\\Users\\dev\\.asdf\\bin;"));
        QVERIFY(command.environment.value("PATH").endsWith(";C:\\Windows;C:\\bin"));
        // Both spellings carry the new search path.
        QCOMPARE(command.environment.value("Path"), command.environment.value("PATH"));
        // A variable asdf does not rewrite is kept in the replaced environment.
        QCOMPARE(command.environment.value("LOCALAPPDATA"),
                 QString("C:\\Users\\dev\\AppData\\Local"));
    }

    // An asdf.cmd found on the machine runs through cmd.exe with a quoted native line, and still
    // gets the asdf environment.
    void asdfBatchFileGoesThroughTheCommandShell()
    {
        WindowsComputer computer;
        const QString asdfCmd =
            "C:\\Users\\dev\\AppData\\Local\\Microsoft\\WinGet\\Links\\asdf.cmd";
        computer.fileSystem.addFile(asdfCmd);
        computer.runner.expect(commandShell, QStringList{})
            .withNativeArguments(shellSwitches + "\"\"" + asdfCmd + "\" \"list\" \"ruby\"\"")
            .reply({.standardOutput = "  3.3.5\r\n"});

        QCOMPARE(runTask(computer.service.loadAsdfPluginVersions("ruby")), QStringList{"3.3.5"});
        QCOMPARE(computer.callsOf(commandShell).first().command.environment.value("ASDF_DATA_DIR"),
                 QString("C:\\Users\\dev\\.asdf"));
        // A plugin name cmd.exe would expand never reaches it.
        QCOMPARE(runTask(computer.service.loadAsdfPluginVersions("%PATH%")), QStringList());
        // One call in all: the %PATH% request started no process, not even a lookup.
        QCOMPARE(computer.runner.calls().size(), 1);
    }

    // Metadata that names no usable plugin and no known manager: none at all, asdf without a
    // plugin, an empty plugin name, and FVM in capitals, which is not taken for fvm.
    void nothingRunsWithoutManagerOrPlugin_data()
    {
        QTest::addColumn<ToolMetadata>("metadata");
        QTest::newRow("no metadata") << ToolMetadata{};
        QTest::newRow("asdf without a plugin name") << managedBy("asdf");
        QTest::newRow("an empty plugin name") << asdfPlugin("");
        QTest::newRow("another manager without a plugin name") << managedBy("FVM");
    }

    // No replies are scripted, and the count shows no process was started, not even a where
    // lookup.
    void nothingRunsWithoutManagerOrPlugin()
    {
        QFETCH(ToolMetadata, metadata);
        WindowsComputer computer;
        QCOMPARE(runTask(computer.service.loadManagedToolVersions(statusWith(metadata))),
                 QStringList());
        QCOMPARE(computer.runner.calls().size(), 0);
    }

    // Fake managers on PATH, run as real child processes through the service under Posix rules.
    void realManagersOnThePath_data()
    {
        // Each row gives the metadata, the script's file name, its shell body and the expected
        // versions.
        QTest::addColumn<ToolMetadata>("metadata");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QStringList>("versions");

        // The script exits with 2 unless its first argument is list, then prints the canned
        // Windows output unchanged, CRLF endings and all, inside single quotes.
        QTest::newRow("fvm list") << managedBy("fvm") << "fvm"
                                  << QByteArray("[ \"$1\" = list ] || exit 2\nprintf '%s' '" +
                                                fvmOutput + "'\n")
                                  << QStringList{"3.19.0", "3.16.9"};
        QTest::newRow("hvm status")
            << managedBy("hvm") << "hvm"
            << QByteArray("[ \"$1\" = status ] || exit 2\nprintf '%s' '" + hvmOutput + "'\n")
            << QStringList{"v0.122.0", "v0.121.1"};
        QTest::newRow("pvm list") << managedBy("pvm") << "pvm"
                                  << QByteArray("[ \"$1\" = list ] || exit 2\nprintf '%s' '" +
                                                pvmOutput + "'\n")
                                  << QStringList{"8.2.10", "8.3"};
        // The check tests both arguments together, so the plugin name must follow list.
        QTest::newRow("asdf list") << asdfPlugin("nodejs") << "asdf"
                                   << QByteArray("[ \"$1 $2\" = 'list nodejs' ] || exit 2\n"
                                                 "printf '  18.19.0\\n *20.11.1\\n'\n")
                                   << QStringList{"18.19.0", "20.11.1"};
        // As in the fake runs, printed versions count for nothing when the exit status is
        // non-zero.
        QTest::newRow("asdf printing versions, then failing")
            << asdfPlugin("nodejs") << "asdf" << QByteArray("printf '  18.19.0\\n'\nexit 1\n")
            << QStringList{};
        // Only standard output is parsed, so output sent only to the error stream gives nothing.
        QTest::newRow("hvm printing to the error output only")
            << managedBy("hvm") << "hvm" << QByteArray("printf '%s' '" + hvmOutput + "' >&2\n")
            << QStringList{};
    }

    // Writes the script into a temporary bin folder at the front of PATH, then lets the real
    // service find and run it.
    void realManagersOnThePath()
    {
        QFETCH(ToolMetadata, metadata);
        QFETCH(QString, name);
        QFETCH(QByteArray, script);
        QFETCH(QStringList, versions);

        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        // The shebang line lets the executable script run directly as a child process.
        writeScript(bin + "/" + name, "#!/bin/sh\n" + script);
        PosixService posix(root.path(), bin + ":/usr/bin:/bin");

        QCOMPARE(runTask(posix.service.loadManagedToolVersions(statusWith(metadata))), versions);
    }

    // A fake asdf writes the variables it sees to a log file, showing the environment the service
    // built for a real child process.
    void realAsdfSeesItsEnvironment()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString bin = root.filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        const QString log = root.filePath("asdf.log");
        // ${Path-unset} and ${QUORREL_HOST_ONLY-unset} print unset when the variable is absent, so
        // the log can show missing variables.
        writeScript(
            bin + "/asdf",
            "#!/bin/sh\n"
            "printf 'PATH=%s\\nASDF_DATA_DIR=%s\\nPath=%s\\nHOST=%s\\n' \"$PATH\" "
            "\"$ASDF_DATA_DIR\" \"${Path-unset}\" \"${QUORREL_HOST_ONLY-unset}\" > \"$LOG\"\n"
            "printf '  3.12.1\\n'\n");
        // Set in the test process itself. The child seeing unset shows it inherits none of the
        // host's variables.
        qputenv("QUORREL_HOST_ONLY", "leaked");
        PosixService posix(root.path(), bin + ":/usr/bin:/bin");
        // LOG reaches the script only through the service's environment.
        posix.environment.set("LOG", log);

        QCOMPARE(runTask(posix.service.loadAsdfPluginVersions("python")), QStringList{"3.12.1"});
        qunsetenv("QUORREL_HOST_ONLY");

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line per logged variable, with the trailing newline dropped.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        const QString home = root.filePath("home");
        // bin appears twice: once as asdf's own folder after the data bin, and once from the
        // original search path after the Homebrew and .linuxbrew folders. No Path is added under
        // Posix.
        QCOMPARE(lines,
                 QStringList({"PATH=" + home + "/.asdf/shims:" + home + "/.asdf/bin:" + bin + ":" +
                                  QString(brewFolders).replace(';', ':') + ":" + home +
                                  "/.linuxbrew/opt/asdf/libexec/bin:" + bin + ":/usr/bin:/bin",
                              "ASDF_DATA_DIR=" + home + "/.asdf", "Path=unset", "HOST=unset"}));
    }

private:
    // The whole workspace service on this computer, with a search path of the test's choosing.
    struct PosixService
    {
        // HOME and the platform home are both root/home, so the default asdf data folder is
        // root/home/.asdf.
        PosixService(const QString &root, const QString &path)
        {
            environment.set("PATH", path);
            environment.set("HOME", root + "/home");
            paths.home = root + "/home";
            paths.temporary = root + "/tmp";
        }

        // Real process runner, file system and clock, so scripts run as real children under real
        // timing.
        quorrel::core::QProcessRunner runner;
        quorrel::core::LocalFileSystem files;
        // Starts empty and case-sensitive; the constructor adds only PATH and HOME, and tests may
        // add more.
        MemoryEnvironment environment{{}, MemoryEnvironment::Names::CaseSensitive};
        quorrel::core::FixedPlatformPaths paths;
        quorrel::core::SystemClock clock;
        quorrel::test::MemoryPreferencesStore preferences;
        quorrel::core::NetworkHttpClient http;
        quorrel::test::FakeGitlabAccess gitlab;
        // Constructed after the members it receives by reference, using Posix search rules.
        DeveloperWorkspaceService service{runner, files,  environment,
                                          paths,  clock,  preferences,
                                          http,   gitlab, ExecutableSearchRules::Posix};
    };

    // Writes the file and makes it readable, writable and executable by its owner, so the runner
    // can start it.
    static void writeScript(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner));
    }
};

// Runs the test class with a core application and no GUI, enough for the event loop the coroutines
// and processes use.
QTEST_GUILESS_MAIN(ManagedToolVersionsTest)
#include "tst_managed_tool_versions.moc"
