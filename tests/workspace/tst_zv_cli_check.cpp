/*
 * Tests the zv CLI inspection against a scripted Windows computer whose fake processes, file
 * system, environment and paths feed an ExecutableResolver, a version-check service and the
 * ZvCliInspection under test. Each inspection test builds a Computer, scripts answers for
 * `--version` and `where`, may write shell start-up files and publish a version manifest, then
 * runs the inspection's coroutines synchronously through runTask and compares the result. Before
 * each test, init points the homepage base URL at a fresh fixture HTTP server, so manifest
 * requests land there. cleanup tears down in reverse order. Free functions for shell detection,
 * start-up path joining, PATH-entry recognition and version parsing are checked directly with data
 * tables.
 */
#include "workspace/zv_cli_check.h"

#include "workspace/executable_resolver.h"

#include "account/app_version_check.h"
#include "core/build_settings.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"

#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/windows_test_computer.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::workspace;
using quorrel::test::FixtureHttpServer;
using quorrel::test::FixtureReply;
using quorrel::test::runTask;
using quorrel::test::ScriptedProcess;
using quorrel::test::WindowsTestComputer;

// These declarations let QTest data columns of these types be declared with addColumn and read
// back with QFETCH.
Q_DECLARE_METATYPE(quorrel::workspace::AsdfManagedShell)
Q_DECLARE_METATYPE(quorrel::workspace::ExecutableSearchRules)

namespace {

// This is the home folder the fake paths report. configureShellFile and the expected start-up
// paths join relative names to it with a backslash.
const QString home = u"C:\\Users\\dev"_s;
// install places files in this folder. The expected executablePath values and the forward-slash
// PATH entry in marker both point at it.
const QString cliFolder = u"C:\\Users\\dev\\AppData\\Local\\zv-cli"_s;
// The fixture server serves the manifest on this path. manifestRequests counts GETs to it, so a
// test can tell whether the inspection asked for the latest version at all.
const QString manifestPath = u"/zv-cli-version.json"_s;
// zvCliPathIsConfigured accepts this content in two ways: through its exact-case comment line and
// through the folder in forward-slash form. configureShellFile writes it unless given other
// content.
const QByteArray marker =
    "\n# zv CLI (Olmuth)\nexport PATH=\"/c/Users/dev/AppData/Local/zv-cli:$PATH\"\n";
// baseStatus uses this text as both installHint and infoText. The update and missing-shell-entry
// cases replace only infoText.
const QString installHint =
    u"Startet lokale Dev-Server (trelvix run-local). In PowerShell ist tq bereits belegt."_s;

// A Windows computer with the inspection's collaborators. Nothing answers until a test installs
// the tool under one of its names.
struct Computer : WindowsTestComputer
{
    // Members are initialised in declaration order. http and paths come before resolver,
    // versionCheck and inspection, and runner, fileSystem, environment and clock come from the
    // base. So every collaborator exists before the objects built from it. paths.home is set after
    // construction, and later changes to it still take effect, as the home-folder tests show.
    explicit Computer(ExecutableSearchRules rules = ExecutableSearchRules::Windows)
        : resolver(runner, fileSystem, environment, clock, rules)
        , versionCheck(http)
        , inspection(resolver, versionCheck, fileSystem, environment, paths)
    {
        paths.home = home;
    }

    // The file in the tool's folder answers `--version` with the output.
    void install(const QString &fileName, const ScriptedProcess &reply)
    {
        // For example, "tq.exe" becomes cliFolder followed by "\tq.exe", which is the third
        // program onlyTqAnswers expects.
        installAt(cliFolder + u"\\"_s + fileName, reply);
    }
    // A file elsewhere that `where` finds for the name.
    void installOnPath(const QString &name, const QString &path, const ScriptedProcess &reply)
    {
        // The lookup answers with the path on standard output every time it is asked, so several
        // inspections in one test all find it.
        runner.expect(u"where"_s, {name}).repeatedly().reply({.standardOutput = path.toUtf8()});
        installAt(path, reply);
    }
    void installAt(const QString &path, const ScriptedProcess &reply)
    {
        // The file has to exist in the fake file system as well as answer `--version`.
        fileSystem.addFile(path);
        // The `--version` expectation matches the program name case-insensitively. repeatedly lets
        // it answer any number of runs.
        runner.expect(path, {u"--version"_s}).ignoringProgramCase().repeatedly().reply(reply);
    }
    // Call after the installs: every other lookup finds nothing.
    void nothingElseIsFound()
    {
        // These are the three names the inspection tries. Each one that was not set up earlier
        // gets a `where` that finds nothing, so no lookup is left without an expectation.
        for (const char *name : {"trelvix", "zv", "tq"})
            whereFindsNothing(QString::fromLatin1(name));
    }
    void configureShellFile(const QString &relative, const QByteArray &content = marker)
    {
        // relative is appended after a single backslash without converting its own separators.
        // content defaults to marker.
        fileSystem.addFile(home + u"\\"_s + relative, content);
    }

    // Because init overrides the homepage base URL, the version check reaches the fixture server
    // through this client.
    core::NetworkHttpClient http;
    core::FixedPlatformPaths paths;
    // The resolver maps tool names to files through the base's runner, file system, environment
    // and clock, under the rules chosen in the constructor.
    ExecutableResolver resolver;
    account::ZvCliVersionCheckService versionCheck;
    // This is the object under test. aTaskThatOutlivesItsObjectEnds builds a second one from the
    // same collaborators so it can destroy it early.
    ZvCliInspection inspection;
};

// This is the status of a tool that was found with no update and no shell problem, or not found at
// all. Tests copy it and set installed, versionLabel, executablePath and the other changed fields.
// executable is "zv" even though the tool is looked up under three names.
DeveloperToolStatus baseStatus()
{
    DeveloperToolStatus status;
    status.name = u"Trelvix CLI"_s;
    status.executable = u"zv"_s;
    status.category = DeveloperToolCategory::system;
    status.installLabel = u"zv CLI installieren"_s;
    status.installHint = installHint;
    status.infoText = installHint;
    status.required = true;
    status.installEnabled = true;
    return status;
}

} // namespace

namespace QTest {
// This specialisation lets QCOMPARE print a mismatching status as indented JSON. qstrdup is used
// because QTest releases the returned buffer with delete[].
template <> char *toString(const DeveloperToolStatus &status)
{
    return qstrdup(core::dumpJson(status.toJson(), 2).constData());
}
} // namespace QTest

class ZvCliInspectionTest : public QObject
{
    Q_OBJECT

private:
    // A fresh server is created for each test, so request counts never carry over between tests.
    std::unique_ptr<FixtureHttpServer> m_server;
    // The override stays active while this pointer holds it, and resetting the pointer restores
    // the previous settings.
    std::unique_ptr<core::BuildSettingsOverride> m_settings;

    // An empty manifest leaves the route unregistered. Data rows use this to model an unpublished
    // manifest.
    void publish(const QByteArray &manifest)
    {
        if (!manifest.isEmpty())
            m_server->route("GET", manifestPath).reply(FixtureReply::json(manifest));
    }
    // This counts the GET requests the server received for the manifest path.
    int manifestRequests() const { return m_server->requests("GET", manifestPath).size(); }

private slots:
    void init()
    {
        m_server = std::make_unique<FixtureHttpServer>();
        // The server must be listening before its baseUrl is read for the override.
        QVERIFY(m_server->isListening());
        // A slash is appended to the base URL so that manifestPath can hang directly below it.
        m_settings =
            std::make_unique<core::BuildSettingsOverride>(core::BuildSettings::current().with(
                core::kHomepageBaseUrlKey, m_server->baseUrl().toString() + u"/"_s));
    }

    // The settings override is dropped before the server is destroyed, the reverse of the order
    // init used.
    void cleanup()
    {
        m_settings.reset();
        m_server.reset();
    }

    void readsTheFirstNameThatAnswers_data()
    {
        // Files in the tool's folder, and files on PATH that `where` finds for a name.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("onPath");        // name, path, name, path, ...
        QTest::addColumn<QList<QByteArray>>("outputs"); // files first, then those on PATH
        QTest::addColumn<QList<int>>("exitCodes");
        QTest::addColumn<QString>("expected"); // empty: none
        // This PATH location lies outside cliFolder, so only a `where` lookup can find it.
        const QString bin = u"C:\\bin\\trelvix.exe"_s;
        // trelvix answers first, so its output is taken with the trailing newline trimmed. tq's
        // output is never used.
        QTest::newRow("trelvix answers first")
            << QStringList{"trelvix.exe", "tq.exe"} << QStringList{}
            << QList<QByteArray>{"trelvix 1.8.0\n", "tq 1.0.0\n"} << QList<int>{0, 0}
            << u"trelvix 1.8.0"_s;
        // Only tq answers, and its trailing "\r\n" is trimmed from the result.
        QTest::newRow("only tq answers")
            << QStringList{"tq.exe"} << QStringList{} << QList<QByteArray>{"tq 1.2.3\r\n"}
            << QList<int>{0} << u"tq 1.2.3"_s;
        // trelvix on PATH prints only a space and CRLF, which counts as no answer, so zv in the
        // folder wins.
        QTest::newRow("blank output does not count")
            << QStringList{"zv.exe"} << QStringList{u"trelvix"_s, bin}
            << QList<QByteArray>{"zv 1.2.3", " \r\n"} << QList<int>{0, 0} << u"zv 1.2.3"_s;
        // Exit code 1 disqualifies trelvix even though its output looks valid.
        QTest::newRow("non-zero exit does not count")
            << QStringList{"zv.exe"} << QStringList{u"trelvix"_s, bin}
            << QList<QByteArray>{"zv 1.2.3", "trelvix 1.8.0"} << QList<int>{0, 1} << u"zv 1.2.3"_s;
        // The only candidate exits with 2, so nothing answers: the result is empty and the tool
        // counts as not installed.
        QTest::newRow("nothing answers")
            << QStringList{"trelvix.exe"} << QStringList{} << QList<QByteArray>{"trelvix 1.8.0"}
            << QList<int>{2} << QString();
        QTest::newRow("nothing installed")
            << QStringList{} << QStringList{} << QList<QByteArray>{} << QList<int>{} << QString();
    }

    void readsTheFirstNameThatAnswers()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, onPath);
        QFETCH(QList<QByteArray>, outputs);
        QFETCH(QList<int>, exitCodes);
        QFETCH(QString, expected);

        Computer computer;
        // next walks outputs and exitCodes across both loops. The folder files use the first
        // entries, and the PATH pairs use the rest.
        qsizetype next = 0;
        for (const QString &file : files) {
            computer.install(file, {.exitCode = exitCodes[next], .standardOutput = outputs[next]});
            ++next;
        }
        // Requiring i + 1 < size stops at an unpaired last name instead of reading past the end.
        for (qsizetype i = 0; i + 1 < onPath.size(); i += 2) {
            computer.installOnPath(onPath[i], onPath[i + 1],
                                   {.exitCode = exitCodes[next], .standardOutput = outputs[next]});
            ++next;
        }
        computer.nothingElseIsFound();

        const std::optional<QString> output = runTask(computer.inspection.readZvCliVersionOutput());
        // An empty expected value means both that no output was read and that the tool counts as
        // not installed.
        QCOMPARE(output.value_or(QString()), expected);
        QCOMPARE(output.has_value(), !expected.isEmpty());
        QCOMPARE(runTask(computer.inspection.zvCliIsInstalled()), !expected.isEmpty());
    }

    // The reply is delayed 50 ms so both tasks are still pending when the inspection is destroyed.
    // After that, the version-output task throws StateError, while zvCliIsInstalled returns false
    // instead of throwing.
    void aTaskThatOutlivesItsObjectEnds()
    {
        Computer computer;
        computer.install(u"trelvix.exe"_s, {.standardOutput = "trelvix 1.0.0",
                                            .delay = std::chrono::milliseconds(50)});
        computer.nothingElseIsFound();
        auto inspection = std::make_unique<ZvCliInspection>(
            computer.resolver, computer.versionCheck, computer.fileSystem, computer.environment,
            computer.paths);
        // Both tasks are created before reset, so each one outlives the object it started from.
        QCoro::Task<std::optional<QString>> output = inspection->readZvCliVersionOutput();
        QCoro::Task<bool> installed = inspection->zvCliIsInstalled();
        inspection.reset();
        QVERIFY_THROWS_EXCEPTION(core::StateError, runTask(std::move(output)));
        QCOMPARE(runTask(std::move(installed)), false);
    }

    void onlyTqAnswers()
    {
        Computer computer;
        computer.install(u"tq.exe"_s, {.standardOutput = "tq 1.2.3\n"});
        computer.nothingElseIsFound();
        computer.configureShellFile(u".bashrc"_s);

        // With only tq answering, the tool counts as installed, and its version line becomes the
        // label.
        const DeveloperToolStatus status = runTask(computer.inspection.inspectZvCli());
        DeveloperToolStatus expected = baseStatus();
        expected.installed = true;
        expected.versionLabel = u"tq 1.2.3"_s;
        // No file or lookup answers to "zv", so the status has no path.
        QCOMPARE(status, expected);
        // The first three programs are two `where` lookups and then tq from the folder. The first
        // lookup asks for "trelvix".
        const QStringList programs = computer.programsCalled();
        QCOMPARE(programs.mid(0, 3),
                 (QStringList{u"where"_s, u"where"_s, cliFolder + u"\\tq.exe"_s}));
        QCOMPARE(computer.callsOf(u"where"_s).first().command.arguments, QStringList{u"trelvix"_s});
    }

    // When nothing answers, the label is "Nicht gefunden" and installed stays false. No manifest
    // request is made even though a manifest is published.
    void missingWhenNothingAnswers()
    {
        Computer computer;
        computer.nothingElseIsFound();
        computer.configureShellFile(u".bashrc"_s);
        publish(R"({"version": "9.0.0"})");

        const DeveloperToolStatus status = runTask(computer.inspection.inspectZvCli());
        DeveloperToolStatus expected = baseStatus();
        expected.versionLabel = u"Nicht gefunden"_s;
        QCOMPARE(status, expected);
        QCOMPARE(manifestRequests(), 0);
    }

    void labelsTheVersionItFound_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QByteArray>("manifest"); // empty: the manifest is not published
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("label");

        // The manifest has the same version and build, so the tool counts as installed. The label
        // is the first output line, with "more text" dropped.
        QTest::newRow("build date after the version, same build")
            << QByteArray("trelvix 1.8.0-412 (2026-01-30)\r\nmore text\r\n")
            << QByteArray(R"({"version": "1.8.0", "build": 412})") << true
            << u"trelvix 1.8.0-412 (2026-01-30)"_s;
        // The manifest's build 413 is above the local 412. The label shows local "1.8.0-412"
        // against remote "1.8.0-413", built from the manifest's version and build joined by a
        // hyphen.
        QTest::newRow("build date after the version, newer build")
            << QByteArray("trelvix 1.8.0-412 (2026-01-30)\r\n")
            << QByteArray(R"({"version": "1.8.0", "build": 413})") << false
            << u"Update verfügbar (1.8.0-412 → 1.8.0-413)"_s;
        // With no x.y.z in the output, the local side of the label is the whole first line. A
        // manifest without a build gives the bare version.
        QTest::newRow("no three-number version is passed whole")
            << QByteArray("trelvix nightly\nbuilt 2026-01-30\n")
            << QByteArray(R"({"version": "1.0.0"})") << false
            << u"Update verfügbar (trelvix nightly → 1.0.0)"_s;
        QTest::newRow("version without build")
            << QByteArray("zv version 2.0.1\n") << QByteArray(R"({"version": "2.0.1"})") << true
            << u"zv version 2.0.1"_s;
        // With no manifest route, the tool counts as installed and the label is the output line.
        // One request is still made.
        QTest::newRow("manifest not published")
            << QByteArray("trelvix 1.8.0-412\n") << QByteArray() << true << u"trelvix 1.8.0-412"_s;
    }

    void labelsTheVersionItFound()
    {
        QFETCH(QByteArray, output);
        QFETCH(QByteArray, manifest);
        QFETCH(bool, installed);
        QFETCH(QString, label);

        Computer computer;
        computer.install(u"trelvix.exe"_s, {.standardOutput = output});
        computer.nothingElseIsFound();
        computer.configureShellFile(u".bashrc"_s);
        publish(manifest);

        const DeveloperToolStatus status = runTask(computer.inspection.inspectZvCli());
        QCOMPARE(status.versionLabel, label);
        QCOMPARE(status.installed, installed);
        // In these rows, needsAttention is exactly the opposite of installed.
        QCOMPARE(status.needsAttention, !installed);
        QCOMPARE(status.executablePath, std::optional(cliFolder + u"\\trelvix.exe"_s));
        QCOMPARE(manifestRequests(), 1);
    }

    // Local build 9 against remote build 12 means an update is available. installLabel and
    // infoText change, and metadata carries both versions. readPaths stays empty: neither
    // configured start-up file is read once an update is found.
    void updateAvailableSkipsTheShellCheck()
    {
        Computer computer;
        computer.install(u"trelvix.exe"_s, {.standardOutput = "trelvix 1.4.0-9\n"});
        computer.nothingElseIsFound();
        computer.configureShellFile(u".bashrc"_s);
        computer.configureShellFile(u".bash_profile"_s);
        publish(R"({"version": "1.4.0", "build": 12})");

        const DeveloperToolStatus status = runTask(computer.inspection.inspectZvCli());
        DeveloperToolStatus expected = baseStatus();
        expected.installLabel = u"zv CLI aktualisieren"_s;
        expected.installed = false;
        expected.versionLabel = u"Update verfügbar (1.4.0-9 → 1.4.0-12)"_s;
        expected.executablePath = cliFolder + u"\\trelvix.exe"_s;
        expected.infoText = u"Eine neuere Version der zv CLI ist verfügbar. Die Installation "
                            u"aktualisiert die CLI auf die neueste Version."_s;
        expected.needsAttention = true;
        expected.metadata = {{u"zv_update"_s, u"true"_s},
                             {u"zv_local_version"_s, u"1.4.0-9"_s},
                             {u"zv_remote_version"_s, u"1.4.0-12"_s}};
        QCOMPARE(status, expected);
        QVERIFY(status.hasUpdateAvailable());
        QCOMPARE(computer.fileSystem.readPaths(), QStringList());
    }

    // With SHELL set to ksh, only .profile is consulted, so the marker in .bashrc does not count.
    // The tool stays installed, but its label and install action ask for the shell entry. After
    // .profile is written, a second run shows the version line and needs no attention.
    void asksForTheShellEntryWhenItIsMissing()
    {
        Computer computer;
        computer.install(u"trelvix.exe"_s, {.standardOutput = "trelvix 1.4.0-12\n"});
        computer.nothingElseIsFound();
        // bash reads these, but the script wrote ksh's entry into ".profile" only.
        computer.environment.set(u"SHELL"_s, u"/bin/ksh"_s);
        computer.configureShellFile(u".bashrc"_s);
        publish(R"({"version": "1.4.0", "build": 12})");

        const DeveloperToolStatus status = runTask(computer.inspection.inspectZvCli());
        DeveloperToolStatus expected = baseStatus();
        expected.installLabel = u"Konfigurieren"_s;
        expected.installed = true;
        expected.versionLabel = u"Shell-PATH fehlt"_s;
        expected.executablePath = cliFolder + u"\\trelvix.exe"_s;
        expected.infoText = u"Die zv CLI ist installiert, aber ihr Verzeichnis fehlt in der "
                            u"PATH-Konfiguration der Standard-Shell (bash/zsh). Die Olmuth trägt "
                            u"den Eintrag nach."_s;
        expected.needsAttention = true;
        QCOMPARE(status, expected);

        computer.configureShellFile(u".profile"_s);
        const DeveloperToolStatus configured = runTask(computer.inspection.inspectZvCli());
        QCOMPARE(configured.versionLabel, u"trelvix 1.4.0-12"_s);
        QCOMPARE(configured.needsAttention, false);
    }

    // Only the file name decides the kind, whatever its letter case and with ".exe" allowed. An
    // unset or blank value means bash. pwsh and powershell both map to powershell, and any other
    // shell maps to profile. The "/opt/zsh/bin/ksh" row shows the folder name is not considered.
    void detectsTheShellKind_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<AsdfManagedShell>("kind");
        QTest::newRow("unset") << false << QString() << AsdfManagedShell::bash;
        QTest::newRow("blank") << true << u"  "_s << AsdfManagedShell::bash;
        QTest::newRow("bash") << true << u"/bin/bash"_s << AsdfManagedShell::bash;
        QTest::newRow("Git Bash on Windows")
            << true << u"C:\\Program Files\\Git\\usr\\bin\\BASH.EXE"_s << AsdfManagedShell::bash;
        QTest::newRow("zsh, Windows path")
            << true << u"C:\\msys64\\usr\\bin\\Zsh.exe"_s << AsdfManagedShell::zsh;
        QTest::newRow("fish") << true << u"/usr/local/bin/fish"_s << AsdfManagedShell::fish;
        QTest::newRow("pwsh") << true << u"C:\\Program Files\\PowerShell\\7\\pwsh.exe"_s
                              << AsdfManagedShell::powershell;
        QTest::newRow("powershell") << true << u"powershell"_s << AsdfManagedShell::powershell;
        QTest::newRow("ksh") << true << u"/bin/ksh"_s << AsdfManagedShell::profile;
        QTest::newRow("dash") << true << u"/usr/bin/dash"_s << AsdfManagedShell::profile;
        QTest::newRow("sh") << true << u"/bin/sh"_s << AsdfManagedShell::profile;
        QTest::newRow("tcsh") << true << u"/bin/tcsh"_s << AsdfManagedShell::profile;
        QTest::newRow("a folder named after zsh")
            << true << u"/opt/zsh/bin/ksh"_s << AsdfManagedShell::profile;
    }

    void detectsTheShellKind()
    {
        QFETCH(bool, set);
        QFETCH(QString, shell);
        QFETCH(AsdfManagedShell, kind);
        const std::optional<QString> value = set ? std::optional(shell) : std::nullopt;
        // The kinds are compared through their texts, so a failing row prints readable kind names.
        QCOMPARE(asdfManagedShellText(detectAsdfManagedShell(value)), asdfManagedShellText(kind));
    }

    // The text form is the type name, a dot and the kind name.
    void namesTheShellKinds()
    {
        QCOMPARE(asdfManagedShellText(AsdfManagedShell::bash), u"AsdfManagedShell.bash"_s);
        QCOMPARE(asdfManagedShellText(AsdfManagedShell::powershell),
                 u"AsdfManagedShell.powershell"_s);
        QCOMPARE(asdfManagedShellText(AsdfManagedShell::profile), u"AsdfManagedShell.profile"_s);
    }

    // bash yields .bash_profile and then .bashrc, in that order. fish and powershell files sit
    // under .config, and profile yields .profile. The separator follows the search rules. A
    // trailing separator on the home folder is not doubled, so root "/" gives "/.profile".
    void joinsTheStartUpFilePaths_data()
    {
        QTest::addColumn<QString>("homeFolder");
        QTest::addColumn<AsdfManagedShell>("shell");
        QTest::addColumn<ExecutableSearchRules>("rules");
        QTest::addColumn<QStringList>("paths");
        const ExecutableSearchRules windows = ExecutableSearchRules::Windows;
        const ExecutableSearchRules posix = ExecutableSearchRules::Posix;
        QTest::newRow("bash") << home << AsdfManagedShell::bash << windows
                              << QStringList{home + u"\\.bash_profile"_s, home + u"\\.bashrc"_s};
        QTest::newRow("trailing backslash")
            << home + u"\\"_s << AsdfManagedShell::bash << windows
            << QStringList{home + u"\\.bash_profile"_s, home + u"\\.bashrc"_s};
        QTest::newRow("fish") << home << AsdfManagedShell::fish << windows
                              << QStringList{home + u"\\.config\\fish\\config.fish"_s};
        QTest::newRow("powershell") << home << AsdfManagedShell::powershell << windows
                                    << QStringList{home + u"\\.config\\powershell\\profile.ps1"_s};
        QTest::newRow("other shell")
            << home << AsdfManagedShell::profile << windows << QStringList{home + u"\\.profile"_s};
        QTest::newRow("posix zsh") << u"/home/dev"_s << AsdfManagedShell::zsh << posix
                                   << QStringList{u"/home/dev/.zshrc"_s};
        QTest::newRow("posix trailing slash")
            << u"/home/dev/"_s << AsdfManagedShell::fish << posix
            << QStringList{u"/home/dev/.config/fish/config.fish"_s};
        QTest::newRow("posix root")
            << u"/"_s << AsdfManagedShell::profile << posix << QStringList{u"/.profile"_s};
    }

    void joinsTheStartUpFilePaths()
    {
        QFETCH(QString, homeFolder);
        QFETCH(AsdfManagedShell, shell);
        QFETCH(ExecutableSearchRules, rules);
        QFETCH(QStringList, paths);
        QCOMPARE(asdfShellRcAbsolutePaths(homeFolder, shell, rules), paths);
    }

    // Recognised entries are the exact-case marker, the legacy marker, "$LOCALAPPDATA/zv-cli", and
    // the folder with either slash style. "$env:LOCALAPPDATA" alone is not enough, but "zv-cli" on
    // any line is. Matching is case-sensitive, and empty text is not configured.
    void recognisesThePathEntry_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("configured");
        QTest::newRow("marker") << u"# zv CLI (Olmuth)\nexport PATH=x"_s << true;
        QTest::newRow("legacy marker") << u"# added by Olmuth local client\n"_s << true;
        QTest::newRow("$LOCALAPPDATA folder")
            << u"export PATH=\"$LOCALAPPDATA/zv-cli:$PATH\"\n"_s << true;
        QTest::newRow("$env:LOCALAPPDATA alone")
            << u"$env:PATH = \"$env:LOCALAPPDATA\\Programs;$env:PATH\"\n"_s << false;
        QTest::newRow("$env:LOCALAPPDATA and the folder on other lines")
            << u"$dir = Join-Path $env:LOCALAPPDATA 'x'\n# zv-cli\n"_s << true;
        QTest::newRow("forward slashes")
            << u"PATH=/c/Users/dev/AppData/Local/zv-cli:$PATH"_s << true;
        QTest::newRow("backslashes")
            << u"$zvCliDir = 'C:\\Users\\dev\\AppData\\Local\\zv-cli'"_s << true;
        QTest::newRow("marker in another case") << u"# ZV CLI (olmuth)\n"_s << false;
        QTest::newRow("folder in another case")
            << u"PATH=/c/users/dev/appdata/local/zv-cli"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void recognisesThePathEntry()
    {
        QFETCH(QString, text);
        QFETCH(bool, configured);
        QCOMPARE(zvCliPathIsConfigured(text), configured);
    }

    void checksTheDefaultShellsFiles_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("shell");
        QTest::addColumn<QString>("file"); // below the home folder
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("configured");
        // This is an entry that names the folder through $LOCALAPPDATA instead of the literal home
        // path.
        const QByteArray localAppData = "export PATH=\"$LOCALAPPDATA/zv-cli:$PATH\"\n";
        // With SHELL unset, the bash files .bash_profile and .bashrc are read, and .zshrc is not.
        QTest::newRow("unset, .bash_profile")
            << false << QString() << u".bash_profile"_s << marker << true;
        QTest::newRow("unset, .bashrc") << false << QString() << u".bashrc"_s << marker << true;
        QTest::newRow("unset, $LOCALAPPDATA in .bashrc")
            << false << QString() << u".bashrc"_s << localAppData << true;
        QTest::newRow("unset, only $env:LOCALAPPDATA in .bashrc")
            << false << QString() << u".bashrc"_s << QByteArray("# $env:LOCALAPPDATA\n") << false;
        QTest::newRow("unset, marker in another case")
            << false << QString() << u".bashrc"_s << QByteArray("# zv cli (olmuth)\n") << false;
        QTest::newRow("unset, .zshrc is not read")
            << false << QString() << u".zshrc"_s << marker << false;
        // The zsh rows show the shell's kind picks the only file that counts, even when a file
        // another shell would read holds the marker.
        QTest::newRow("Windows zsh path")
            << true << u"C:\\msys64\\usr\\bin\\zsh.exe"_s << u".zshrc"_s << marker << true;
        QTest::newRow("zsh reads no .bashrc")
            << true << u"C:\\msys64\\usr\\bin\\zsh.exe"_s << u".bashrc"_s << marker << false;
        QTest::newRow("fish") << true << u"/usr/bin/fish"_s << u".config/fish/config.fish"_s
                              << marker << true;
        QTest::newRow("pwsh") << true << u"C:\\Program Files\\PowerShell\\7\\pwsh.exe"_s
                              << u".config/powershell/profile.ps1"_s << marker << true;
        QTest::newRow("ksh reads .profile")
            << true << u"/bin/ksh"_s << u".profile"_s << marker << true;
        QTest::newRow("ksh reads no .bashrc")
            << true << u"/bin/ksh"_s << u".bashrc"_s << marker << false;
        QTest::newRow("dash reads no .bash_profile")
            << true << u"/usr/bin/dash"_s << u".bash_profile"_s << marker << false;
        // Content that is not UTF-8 text does not count, even though the marker follows the
        // leading bytes.
        QTest::newRow("no UTF-8 text") << false << QString() << u".bashrc"_s
                                       << QByteArray("\xff\xfe# zv CLI (Olmuth)\n") << false;
    }

    void checksTheDefaultShellsFiles()
    {
        QFETCH(bool, set);
        QFETCH(QString, shell);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, configured);

        Computer computer;
        // Unset rows leave SHELL out of the environment entirely, which differs from the blank row
        // in detectsTheShellKind.
        if (set)
            computer.environment.set(u"SHELL"_s, shell);
        computer.configureShellFile(file, content);
        QCOMPARE(computer.inspection.zvCliDefaultShellPathIsConfigured(), configured);
    }

    // A file that fails to read is skipped instead of raising, so the first check is false. The
    // second call reads .bash_profile again before .bashrc, so nothing is cached between calls.
    // readPaths also records the failed attempt. The absent .bashrc was not read during the first
    // call.
    void skipsFilesItCannotRead()
    {
        Computer computer;
        computer.configureShellFile(u".bash_profile"_s);
        computer.fileSystem.failReading(home + u"\\.bash_profile"_s);
        QCOMPARE(computer.inspection.zvCliDefaultShellPathIsConfigured(), false);

        computer.configureShellFile(u".bashrc"_s);
        QCOMPARE(computer.inspection.zvCliDefaultShellPathIsConfigured(), true);
        QCOMPARE(computer.fileSystem.readPaths(),
                 (QStringList{home + u"\\.bash_profile"_s, home + u"\\.bash_profile"_s,
                              home + u"\\.bashrc"_s}));
    }

    // The trailing backslash is not doubled in the joined path. The absent .bash_profile does not
    // appear in readPaths, so only existing files are read.
    void homeFolderWithTrailingBackslash()
    {
        Computer computer;
        computer.paths.home = home + u"\\"_s;
        computer.configureShellFile(u".bashrc"_s);
        QCOMPARE(computer.inspection.zvCliDefaultShellPathIsConfigured(), true);
        QCOMPARE(computer.fileSystem.readPaths(), QStringList{home + u"\\.bashrc"_s});
    }

    // With no home folder, the answer is false and no file is read.
    void unknownHomeFolderIsNotConfigured()
    {
        Computer computer;
        computer.configureShellFile(u".bashrc"_s);
        computer.paths.home.clear();
        QCOMPARE(computer.inspection.zvCliDefaultShellPathIsConfigured(), false);
        QCOMPARE(computer.fileSystem.readPaths(), QStringList());
    }

    // This runs against a real temporary folder through LocalFileSystem with POSIX rules. tcsh
    // maps to profile, so .bashrc is ignored until .profile exists. Changing SHELL to fish on the
    // same inspection switches which file is read at the next call, because the environment is
    // consulted on each call.
    void readsPosixStartUpFiles()
    {
        QTemporaryDir homeDir;
        QVERIFY(homeDir.isValid());
        core::LocalFileSystem files;
        Computer computer(ExecutableSearchRules::Posix);
        core::FixedPlatformPaths posixPaths;
        posixPaths.home = homeDir.path() + u"/"_s;
        ZvCliInspection inspection(computer.resolver, computer.versionCheck, files,
                                   computer.environment, posixPaths);
        computer.environment.set(u"SHELL"_s, u"/usr/bin/tcsh"_s);

        files.writeFileAtomically(homeDir.filePath(u".bashrc"_s), marker);
        QCOMPARE(inspection.zvCliDefaultShellPathIsConfigured(), false);
        files.writeFileAtomically(homeDir.filePath(u".profile"_s), marker);
        QCOMPARE(inspection.zvCliDefaultShellPathIsConfigured(), true);

        computer.environment.set(u"SHELL"_s, u"/usr/bin/fish"_s);
        QCOMPARE(inspection.zvCliDefaultShellPathIsConfigured(), false);
        files.writeFileAtomically(homeDir.filePath(u".config/fish/config.fish"_s), marker);
        QCOMPARE(inspection.zvCliDefaultShellPathIsConfigured(), true);
    }

    // Only the first line is searched, and the first x.y.z match wins, with an optional hyphenated
    // build. A leading "v" is not part of the match. Without three numbers, the trimmed first line
    // is returned. A blank first line gives no version even if later lines hold one.
    void parsesTheVersion_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("version"); // empty: none
        QTest::newRow("with build") << u"trelvix 1.8.0-412 (2026-01-30)\n"_s << u"1.8.0-412"_s;
        QTest::newRow("plain") << u"v2.10.3"_s << u"2.10.3"_s;
        QTest::newRow("first match of the first line")
            << u"trelvix 1.2.3 go1.22.1\n4.5.6"_s << u"1.2.3"_s;
        QTest::newRow("two numbers only") << u" trelvix 1.8 \r\n9.9.9"_s << u"trelvix 1.8"_s;
        QTest::newRow("blank first line") << u"\r\ntrelvix 1.8.0"_s << QString();
        QTest::newRow("blank") << u" \r\n "_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void parsesTheVersion()
    {
        QFETCH(QString, output);
        QFETCH(QString, version);
        QCOMPARE(parseZvCliVersion(output),
                 version.isEmpty() ? std::nullopt : std::optional<QString>(version));
    }
};

// The test runs with a QCoreApplication instead of a GUI application. The moc output is included
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(ZvCliInspectionTest)
#include "tst_zv_cli_check.moc"
