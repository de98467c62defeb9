// The editor extension service over real processes: fake editor CLIs and a fake docker on a
// temporary PATH keep their extension lists in files, manifest and package come from the
// loopback fixture server.

#include "workspace/olmuth_extension_service.h"

#include "workspace/code_server_controller_port.h"
#include "workspace/code_server_docker.h"
#include "workspace/executable_resolver.h"

#include "account/app_version_check.h"
#include "core/build_settings.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/process_runner.h"
#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel;
using namespace quorrel::workspace;
using namespace std::chrono_literals;
using quorrel::test::FixtureHttpServer;
using quorrel::test::FixtureReply;
using quorrel::test::processEventsFor;
using quorrel::test::runTask;

namespace {

// What every fake CLI does once it knows its list file (empty: nowhere) and how a package path
// it is given maps to a host file.
const char *const cliBody =
    "while [ \"$1\" = --extensions-dir ]; do shift 2; done\n"
    "case \"$1\" in\n"
    "  --list-extensions)\n"
    "    $NONUTF8 && { printf '\\377brinmoor.olmuth@1.0.0\\n'; exit 0; }\n"
    "    { [ -n \"$LIST\" ] && [ -f \"$LIST\" ]; } || exit 0\n"
    "    if [ \"$2\" = --show-versions ]; then cat \"$LIST\"; else cut -d@ -f1 \"$LIST\"; fi\n"
    "    exit 0 ;;\n"
    "  --install-extension)\n"
    "    $FAILINSTALL && { echo 'boom: no space left' >&2; exit 1; }\n"
    "    PKG=$(mappkg \"$2\")\n"
    "    V=$(sed -n 's/^version=//p' \"$PKG\")\n"
    "    [ -n \"$V\" ] || { echo \"not a package: $2\" >&2; exit 1; }\n"
    "    if [ -n \"$LIST\" ]; then\n"
    "      { grep -v '^brinmoor.olmuth@' \"$LIST\" 2>/dev/null; echo \"brinmoor.olmuth@$V\"; }"
    " > \"$LIST.new\"\n"
    "      mv \"$LIST.new\" \"$LIST\"\n"
    "    fi\n"
    "    echo \"Extension 'olmuth.vsix' was successfully installed.\"; exit 0 ;;\n"
    "  --uninstall-extension)\n"
    "    if [ -n \"$LIST\" ] && grep -qi \"^$2@\" \"$LIST\" 2>/dev/null; then\n"
    "      grep -vi \"^$2@\" \"$LIST\" > \"$LIST.new\"; mv \"$LIST.new\" \"$LIST\"\n"
    "      echo \"Extension '$2' was successfully uninstalled!\"; exit 0\n"
    "    fi\n"
    "    echo \"Extension '$2' is not installed.\" >&2; exit 1 ;;\n"
    "esac\n"
    "exit 2\n";

// flags() turns each variant into shell lines placed before cliBody. Hangs sleeps 600 s first, so
// every command stalls. NonUtf8 makes the listing print a byte that is not valid UTF-8.
// FailsInstall makes installs exit 1 with an error text.
enum class Variant { Plain, Hangs, NonUtf8, FailsInstall };

// Sets NONUTF8 and FAILINSTALL to the shell commands true or false, so cliBody's `$NONUTF8 &&
// {...}` runs its block only when the flag is true. For example, FailsInstall gives the lines
// NONUTF8=false and FAILINSTALL=true.
QByteArray flags(Variant variant)
{
    QByteArray text;
    text += "NONUTF8=" + QByteArray(variant == Variant::NonUtf8 ? "true" : "false") + "\n";
    text += "FAILINSTALL=" + QByteArray(variant == Variant::FailsInstall ? "true" : "false") + "\n";
    // The sleep precedes cliBody, so it delays every command, listings included.
    if (variant == Variant::Hangs)
        text += "sleep 600\n";
    return text;
}

// Hands the service a shared extensions folder. It logs stopAllLocal into the same file the
// scripts append to, so a test can see that the stop came before a docker run.
class RecordingController final : public CodeServerControllerPort
{
public:
    RecordingController(QString folder, QString log)
        : m_folder(std::move(folder))
        , m_log(std::move(log))
    {}
    QString sharedExtensionsDirectoryPath() const override { return m_folder; }
    QCoro::Task<> stopAllLocal() override
    {
        QFile file(m_log);
        // If the log cannot be opened, the call is not recorded.
        if (file.open(QIODevice::Append))
            file.write("stopAllLocal\n");
        co_return;
    }

private:
    QString m_folder;
    QString m_log;
};

// Runs the service over real processes and the real file system, with POSIX search rules and bin
// as the only PATH entry. Scripts, lists, the log and downloads all live under folder, which
// QTemporaryDir removes when the fixture ends.
struct Fixture
{
    QTemporaryDir folder;
    QString bin = folder.filePath("bin");
    QString temporary = folder.filePath("tmp");
    QString log = folder.filePath("calls.log");
    FixtureHttpServer server;
    // Needs server to be constructed first. While the fixture lives, the homepage base URL points
    // at the fixture server.
    core::BuildSettingsOverride settingsOverride{core::BuildSettings::current().with(
        core::kHomepageBaseUrlKey, server.baseUrl().toString())};
    core::QProcessRunner runner;
    core::LocalFileSystem files;
    // PATH holds only bin, so the host's own tools are not found. Variable names are
    // case-sensitive.
    core::MemoryEnvironment environment{{{"PATH", bin}},
                                        core::MemoryEnvironment::Names::CaseSensitive};
    // Moves only when advance() is called. unreadableCliReadsNotInstalled depends on the service
    // measuring its command time limit on this clock.
    test::ManualClock clock;
    core::FixedPlatformPaths paths;
    core::NetworkHttpClient http;
    ExecutableResolver resolver{runner, files, environment, clock, ExecutableSearchRules::Posix};
    CodeServerDockerService docker{runner, files, environment, clock,
                                   ExecutableSearchRules::Posix};
    account::VscodePluginVersionCheckService versionCheck{http};
    // Stays null unless a test sets it before make(). Without it the service gets no shared folder
    // to mount.
    std::unique_ptr<RecordingController> controller;
    std::unique_ptr<OlmuthExtensionService> service;

    Fixture()
    {
        QDir().mkpath(bin);
        QDir().mkpath(temporary);
        // Downloads go into olmuth-vsix-* folders under here, which downloadFolders() checks.
        paths.temporary = temporary;
    }

    QString listOf(const QString &name) const { return folder.filePath(name + ".list"); }

    void writeScript(const QString &name, const QByteArray &text)
    {
        QFile script(QDir(bin).filePath(name));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(text);
        script.close();
        // Owner read, write and execute are enough for the runner to start the script.
        QVERIFY(QFile::setPermissions(script.fileName(), QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner));
    }

    // A non-empty listed becomes the editor's list file; otherwise no list exists until an install
    // creates one. The script logs its name and arguments, then sets the flags, LIST and an
    // identity mappkg, so the package path is used as given.
    void addEditor(const QString &name, Variant variant = Variant::Plain,
                   const QByteArray &listed = {})
    {
        if (!listed.isEmpty())
            writeFile(listOf(name), listed);
        writeScript(name, "#!/bin/sh\necho \"" + name.toUtf8() + " $*\" >> '" + log.toUtf8() +
                              "'\n" + flags(variant) + "LIST='" + listOf(name).toUtf8() +
                              "'\nmappkg() { echo \"$1\"; }\n" + cliBody);
    }

    // Answers info and image inspect; a run keeps its list in the folder mounted at /extensions.
    void addDocker()
    {
        // A run drops --rm and collects the -v host:container pairs. H is the part before the last
        // colon and C the part after it, so /a/b:/extensions gives H=/a/b and C=/extensions. The
        // image name is skipped and the remaining arguments go to cliBody. LIST is extensions.list
        // inside the /extensions mount, or empty without one. mappkg maps /vsix/olmuth.vsix to the
        // same name in the host folder mounted at /vsix.
        writeScript("docker", "#!/bin/sh\necho \"docker $*\" >> '" + log.toUtf8() +
                                  "'\n"
                                  "case \"$1\" in\n"
                                  "  info) echo 27.3.1; exit 0 ;;\n"
                                  "  image) exit 0 ;;\n"
                                  "  run) ;;\n"
                                  "  *) exit 2 ;;\n"
                                  "esac\n"
                                  "shift; [ \"$1\" = --rm ] && shift\n"
                                  "EXT=; VSIX=\n"
                                  "while [ \"$1\" = -v ]; do\n"
                                  "  H=${2%:*}; C=${2##*:}\n"
                                  "  [ \"$C\" = /extensions ] && EXT=$H\n"
                                  "  [ \"$C\" = /vsix ] && VSIX=$H\n"
                                  "  shift 2\n"
                                  "done\n"
                                  "shift\n"
                                  "LIST=; [ -n \"$EXT\" ] && LIST=\"$EXT/extensions.list\"\n"
                                  "mappkg() { echo \"$VSIX/${1##*/}\"; }\n" +
                                  flags(Variant::Plain) + cliBody);
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        // Creates any missing parent folders first, since local package paths nest several folders
        // deep.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        // A missing or unreadable file reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList calls() const
    {
        // One entry per logged line, with blank lines dropped. stopAllLocal entries interleave
        // with script calls in the order they happened.
        return QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    }

    // The manifest names the package on the fixture server and, unless told not to, its digest.
    void publish(const QByteArray &version, const QByteArray &package, bool withDigest = true)
    {
        // The lower-case hex of the package's SHA-256. The manifest then reads {"version":
        // "1.5.0", "download_url": "<server>/olmuth.vsix", "sha256": "<hex>"}.
        const QByteArray digest = QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex();
        QByteArray manifest = "{\"version\": \"" + version + "\", \"download_url\": \"" +
                              server.url("/olmuth.vsix").toString().toUtf8() + "\"";
        if (withDigest)
            manifest += ", \"sha256\": \"" + digest + "\"";
        manifest += "}";
        server.route("GET", "/vscode-plugin-version.json").reply(FixtureReply::json(manifest));
        server.route("GET", "/olmuth.vsix").reply(FixtureReply::bytes(package));
    }

    // Builds the service with the given local packages and default package URL. Both default to
    // empty, so the manifest's address is used. Set controller before calling, since the service
    // receives whatever it holds, null included.
    OlmuthExtensionService &make(QStringList localPackages = {}, QString defaultUrl = {})
    {
        OlmuthExtensionSettings settings;
        settings.localPackagePaths = std::move(localPackages);
        settings.defaultPackageUrl = std::move(defaultUrl);
        service = std::make_unique<OlmuthExtensionService>(
            resolver, docker, runner, files, environment, paths, clock, http, versionCheck,
            std::move(settings), controller.get());
        return *service;
    }

    QStringList install(bool force = false, QStringList *progress = nullptr)
    {
        // Progress lines go to progress when one is given and are dropped otherwise.
        const OlmuthExtensionService::Report report = [progress](const QString &text) {
            if (progress)
                progress->append(text);
        };
        // Returns one line per editor whose CLI was found, as the expected lists in the tests
        // show.
        return runTask(service->installInAvailableEditors({}, force, report));
    }

    QStringList downloadFolders() const
    {
        // Tests expect this to be empty after an install, whether the package was used or refused.
        return QDir(temporary).entryList({"olmuth-vsix-*"}, QDir::Dirs);
    }
};

} // namespace

class OlmuthExtensionServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void installsUpdatesAndRemovesForReal()
    {
        Fixture f;
        QVERIFY(f.server.isListening());
        f.addEditor("code");
        // cursor already has 1.4.0 beside another extension. code has no list file yet.
        f.addEditor("cursor", Variant::Plain, "brinmoor.olmuth@1.4.0\nother.ext@2.0.0\n");
        f.publish("1.5.0", "version=1.5.0\n");
        f.make();

        QStringList progress;
        QCOMPARE(f.install(false, &progress),
                 (QStringList{"code: Olmuth-Extension installiert.",
                              "cursor: Olmuth-Extension installiert."}));
        QVERIFY(progress.contains("antigravity: Editor-CLI nicht gefunden."));
        QVERIFY(progress.contains("code-server: Editor-CLI nicht gefunden."));
        QVERIFY(progress.contains("Aktuelle Extension-Version: 1.5.0."));
        QVERIFY(progress.contains("Olmuth-Extension heruntergeladen."));
        // The install created code's list. In cursor's list the old line was filtered out and the
        // new one appended, so the other extension now comes first.
        QCOMPARE(Fixture::readFile(f.listOf("code")), QByteArray("brinmoor.olmuth@1.5.0\n"));
        QCOMPARE(Fixture::readFile(f.listOf("cursor")),
                 QByteArray("other.ext@2.0.0\nbrinmoor.olmuth@1.5.0\n"));
        QCOMPARE(f.downloadFolders(), QStringList());
        QCOMPARE(runTask(f.service->getHighestInstalledExtensionVersion()),
                 std::optional<QString>("1.5.0"));

        // A second run finds both editors at the remote 1.5.0 and installs nothing, so the package
        // was fetched only once.
        QCOMPARE(f.install(), (QStringList{"code: Olmuth-Extension ist bereits aktuell (1.5.0).",
                                           "cursor: Olmuth-Extension ist bereits aktuell (1.5.0)."}));
        QCOMPARE(f.server.requests("GET", "/olmuth.vsix").size(), 1);

        QStringList messages;
        const OlmuthExtensionService::Report collect = [&messages](const QString &text) {
            messages << text;
        };
        QCOMPARE(runTask(f.service->uninstallFromAvailableEditors(collect)),
                 (QStringList{"code: Olmuth-Extension entfernt.",
                              "cursor: Olmuth-Extension entfernt."}));
        QVERIFY(messages.contains("cursor: Entferne Extension..."));
        // Removal filters only the extension's line out of cursor's list.
        QCOMPARE(Fixture::readFile(f.listOf("cursor")), QByteArray("other.ext@2.0.0\n"));
        const QList<EditorExtensionStatus> statuses =
            runTask(f.service->inspectEditorExtensionStatuses());
        // There are four entries, code-server included although docker is missing. Index 0 is
        // code, found in bin but now without the extension. Index 2 is antigravity, not found and
        // with no path.
        QCOMPARE(statuses.size(), 4);
        QCOMPARE(statuses.at(0), (EditorExtensionStatus{"code", true, false, f.bin + "/code"}));
        QCOMPARE(statuses.at(2), (EditorExtensionStatus{"antigravity", false, false, {}}));
    }

    void failedInstallCarriesTheEditorsText()
    {
        Fixture f;
        f.addEditor("code");
        f.addEditor("cursor", Variant::FailsInstall);
        f.publish("1.5.0", "version=1.5.0\n");
        f.make();
        // cursor's standard error text is quoted in its line, while code installs normally.
        QCOMPARE(f.install(),
                 (QStringList{"code: Olmuth-Extension installiert.",
                              "cursor: Extension-Installation fehlgeschlagen (boom: no space left)"}));
    }

    void localPackageIsUsedAndKept()
    {
        Fixture f;
        f.addEditor("code");
        const QString missing = f.folder.filePath("usr/local/share/brinmoor/olmuth.vsix");
        const QString local = f.folder.filePath("usr/share/brinmoor/olmuth.vsix");
        Fixture::writeFile(local, "version=1.3.0\n");
        f.server.route("GET", "/vscode-plugin-version.json")
            .reply(FixtureReply::json(R"({"version": "1.5.0"})"));
        // The first local path does not exist and is skipped. The second is used although the
        // manifest names 1.5.0, so code gets 1.3.0, nothing is downloaded and the file is kept.
        f.make({missing, local});
        QStringList progress;
        QCOMPARE(f.install(false, &progress), QStringList{"code: Olmuth-Extension installiert."});
        QVERIFY(progress.contains("Nutze lokale Olmuth-Extension (" + local + ")."));
        QVERIFY(QFile::exists(local));
        QCOMPARE(Fixture::readFile(f.listOf("code")), QByteArray("brinmoor.olmuth@1.3.0\n"));
        QCOMPARE(f.server.requests("GET", "/olmuth.vsix").size(), 0);
    }

    void refusedPackageReachesNoEditor_data()
    {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<int>("packageSize"); // 0: the small fixture, -1: above the cap
        QTest::addColumn<QString>("reason");

        // The manifest has no download_url, and make() passes no default URL.
        QTest::newRow("no address anywhere")
            << QByteArray(R"({"version": "1.5.0"})") << 0
            << "Keine Download-Adresse für die Olmuth-Extension";
        QTest::newRow("plain http elsewhere")
            << QByteArray(R"({"version": "1.5.0", "download_url": "http:\/\/198.51.100.7/o.vsix"})")
            << 0 << "Nur https-Adressen sind erlaubt: 198.51.100.7";
        // The digest does not match the fixture package. The @ placeholder becomes the real
        // package URL.
        QTest::newRow("wrong digest")
            << QByteArray(R"({"version": "1.5.0", "download_url": "@", "sha256": "00ff"})") << 0
            << "SHA-256 der VSIX stimmt nicht mit dem Manifest überein";
        // The loopback route answers with a redirect to plain http on another host. No reason text
        // is checked.
        QTest::newRow("a redirect from loopback to plain http elsewhere")
            << QByteArray(R"({"version": "1.5.0", "download_url": "@moved"})") << 0 << QString();
        // The package is one byte over maxPackageBytes.
        QTest::newRow("above the size cap")
            << QByteArray(R"({"version": "1.5.0", "download_url": "@"})") << -1 << QString();
    }

    void refusedPackageReachesNoEditor()
    {
        QFETCH(QByteArray, manifest);
        QFETCH(int, packageSize);
        QFETCH(QString, reason);
        Fixture f;
        f.addEditor("code", Variant::Plain, "brinmoor.olmuth@1.0.0\n");
        f.addEditor("cursor");
        // The placeholders @moved and @ become fixture URLs. The quotes in the patterns keep the
        // second replace from touching the first result.
        manifest.replace("\"@moved\"", "\"" + f.server.url("/moved").toString().toUtf8() + "\"");
        manifest.replace("\"@\"", "\"" + f.server.url("/olmuth.vsix").toString().toUtf8() + "\"");
        f.server.route("GET", "/moved")
            .reply(FixtureReply::bytes({}, 302).withHeader("Location",
                                                           "http://198.51.100.7/olmuth.vsix"));
        f.server.route("GET", "/vscode-plugin-version.json").reply(FixtureReply::json(manifest));
        f.server.route("GET", "/olmuth.vsix")
            .reply(packageSize < 0 ? FixtureReply::filler(OlmuthExtensionService::maxPackageBytes + 1)
                                   : FixtureReply::bytes("version=1.5.0\n"));
        f.make();

        QStringList progress;
        const QStringList lines = f.install(false, &progress);
        // Both editors get a failure line, code as well, although it already has 1.0.0.
        QCOMPARE(lines.size(), 2);
        for (const QString &line : lines) {
            QVERIFY2(line.contains("Extension-Installation fehlgeschlagen ("), qPrintable(line));
            if (!reason.isEmpty())
                QVERIFY2(line.contains(reason), qPrintable(line));
        }
        QVERIFY(lines.at(0).startsWith("code: ") && lines.at(1).startsWith("cursor: "));
        // The last progress line reports the failed download.
        QVERIFY(progress.last().startsWith("VSIX-Download fehlgeschlagen ("));
        // No install command reached any editor, so code's list still holds 1.0.0.
        for (const QString &call : f.calls())
            QVERIFY2(!call.contains("--install-extension"), qPrintable(call));
        QCOMPARE(Fixture::readFile(f.listOf("code")), QByteArray("brinmoor.olmuth@1.0.0\n"));
        QCOMPARE(f.downloadFolders(), QStringList());
    }

    void manifestOnlyOverHttps()
    {
        Fixture f;
        // Created after the fixture's own override, this one points the homepage at plain http on
        // another host. Fetching the manifest from there gives nothing.
        const core::BuildSettingsOverride elsewhere(
            core::BuildSettings::current().with(core::kHomepageBaseUrlKey, "http://198.51.100.7"));
        f.make();
        QCOMPARE(runTask(f.service->fetchRemoteInstallInfo()).has_value(), false);
    }

    void manifestIsReadStrictly_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("read");
        // The version is trimmed and the digest lower-cased.
        QTest::newRow("an object") << QByteArray(R"({"version": " 1.2.0 ", "sha256": "AB"})") << 200
                                   << true;
        // A 203 status is rejected; the first row shows that 200 is read.
        QTest::newRow("another status") << QByteArray(R"({"version": "1.2.0"})") << 203 << false;
        // A top-level array is rejected.
        QTest::newRow("a list") << QByteArray("[1]") << 200 << false;
        // A version given as a number rejects the whole manifest.
        QTest::newRow("a version that is no text") << QByteArray(R"({"version": 3})") << 200 << false;
    }

    void manifestIsReadStrictly()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, read);
        Fixture f;
        f.server.route("GET", "/vscode-plugin-version.json").reply(FixtureReply::json(body, status));
        f.make();
        const std::optional<RemoteExtensionInstallInfo> info =
            runTask(f.service->fetchRemoteInstallInfo());
        QCOMPARE(info.has_value(), read);
        if (read) {
            QCOMPARE(info->version, std::optional<QString>("1.2.0"));
            QCOMPARE(info->sha256, std::optional<QString>("ab"));
            // With no download_url the field is an empty optional.
            QCOMPARE(info->downloadUrl, std::optional<QString>());
        }
    }

    void codeServerUsesTheSharedFolder()
    {
        Fixture f;
        f.addDocker();
        // The controller offers this folder; the install creates it and mounts it at /extensions,
        // so the list lands there.
        const QString shared = f.folder.filePath("roaming/olmuth/code-server-extensions");
        f.controller = std::make_unique<RecordingController>(shared, f.log);
        f.publish("2.0.0", "version=2.0.0\n");
        f.make();

        QCOMPARE(f.install(), QStringList{"code-server: Olmuth-Extension installiert."});
        QVERIFY(QFileInfo(shared).isDir());
        QCOMPARE(Fixture::readFile(shared + "/extensions.list"),
                 QByteArray("brinmoor.olmuth@2.0.0\n"));
        const QStringList calls = f.calls();
        const qsizetype stop = calls.indexOf("stopAllLocal");
        QVERIFY(stop >= 0);
        QString run;
        // Finds the first docker run logged after the stop.
        for (qsizetype index = stop + 1; index < calls.size() && run.isEmpty(); ++index) {
            if (calls.at(index).startsWith("docker run"))
                run = calls.at(index);
        }
        // The shared folder is mounted first, then a package folder. The run ends with the image,
        // the extensions dir and the install of the mapped package with --force.
        QVERIFY2(run.startsWith("docker run --rm -v " + shared + ":/extensions -v "), qPrintable(run));
        QVERIFY2(run.endsWith("codercom/code-server:latest --extensions-dir /extensions "
                              "--install-extension /vsix/olmuth.vsix --force"),
                 qPrintable(run));

        QVERIFY(runTask(f.service->isExtensionInstalled(QString(codeServerDockerEditor))));
        const QStringList listing{"--list-extensions"};
        // With the fourth argument false, no folder is mounted, so the listing comes back empty.
        // With the defaults, the shared folder is mounted and the plain listing shows the id
        // without a version.
        const EditorCommandResult own = runTask(f.service->runEditorCommand(
            QString(codeServerDockerEditor), listing, 15s, false));
        QCOMPARE(own.standardOutput, QString());
        const EditorCommandResult withShared = runTask(
            f.service->runEditorCommand(QString(codeServerDockerEditor), listing));
        QCOMPARE(withShared.standardOutput, QString("brinmoor.olmuth\n"));
    }

    void withoutTheControllerNoFolderIsMounted()
    {
        Fixture f;
        f.addDocker();
        f.make();
        const QStringList listing{"--list-extensions", "--show-versions"};
        const EditorCommandResult result =
            runTask(f.service->runEditorCommand(QString(codeServerDockerEditor), listing));
        QCOMPARE(result.exitCode, 0);
        // Without a controller the run carries no -v option at all, and the extension reads as not
        // installed.
        QCOMPARE(f.calls().last(),
                 QString("docker run --rm codercom/code-server:latest --list-extensions "
                         "--show-versions"));
        QVERIFY(!runTask(f.service->isExtensionInstalled(QString(codeServerDockerEditor))));
    }

    void unreadableCliReadsNotInstalled_data()
    {
        QTest::addColumn<int>("variant");
        // The CLI sleeps 600 s before answering, so only the time limit ends each listing.
        QTest::newRow("hangs past 15 s") << int(Variant::Hangs);
        QTest::newRow("prints bytes that are not UTF-8") << int(Variant::NonUtf8);
    }

    void unreadableCliReadsNotInstalled()
    {
        QFETCH(int, variant);
        Fixture f;
        f.addEditor("code", Variant(variant), "brinmoor.olmuth@1.0.0\n");
        f.make();
        bool done = false;
        bool installed = true;
        const QString cli = f.bin + "/code";
        // The coroutine stores its answer in installed and sets done. The loop below pumps events
        // until done is set.
        auto check = [](OlmuthExtensionService &service, QString path, bool &into,
                        bool &finished) -> QCoro::Task<> {
            into = co_await service.isExtensionInstalled(path);
            finished = true;
        }(*f.service, cli, installed, done);
        // Each of the two listings may wait out its limit; nothing else moves the clock.
        for (int round = 0; round < 40 && !done; ++round) {
            // This gives up to 40 rounds of 100 ms. Every tenth round advances the clock by
            // commandTimeLimit, four advances in all.
            processEventsFor(100ms);
            if (round % 10 == 9)
                f.clock.advance(OlmuthExtensionService::commandTimeLimit);
        }
        QVERIFY(done);
        // A hanging or non-UTF-8 CLI counts as not installed, although its list file names the
        // extension.
        QVERIFY(!installed);
    }
};

QTEST_GUILESS_MAIN(OlmuthExtensionServiceTest)
#include "tst_olmuth_extension_service.moc"
