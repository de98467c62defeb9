/*
 * Tests WorkspaceContextService, which decides whether the program runs in workspace or local
 * mode. It decides from the launch arguments and from workspace-context.json in the platform
 * folder under the roaming folder, and it also settles the platform id, backend address and token
 * file paths. Each test starts with an emptied temporary roaming folder, given to the service
 * through FixedPlatformPaths, and the real file system; tests call parseLaunchArguments before
 * load, and load keeps its first result. A counting file system proves that no file is touched
 * when there is no roaming folder. toString makes whole-context mismatches readable in QCOMPARE
 * output.
 */
#include "core/build_settings.h"
#include "core/platform/file_system.h"
#include "core/platform/platform_paths.h"
#include "core/workspace_context_service.h"

#include "support/coro_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrel::core;
using quorrel::test::runTask;

namespace {

// Recognised only as a separate argument written exactly this way; variants with a value, other
// case or added spaces are ignored.
const QString kWorkspaceMode = QStringLiteral("--workspace-mode");

// The real file system, counting every call that could look at a file.
class CountingFileSystem final : public FileSystem
{
public:
    // Mutable so that the const query methods can count too. Every override, whether it reads or
    // writes, increments it before forwarding to LocalFileSystem.
    mutable int calls = 0;

    // The comma operator increments the counter first and then yields the real result.
    bool exists(const QString &path) const override { return ++calls, m_real.exists(path); }
    FileKind kind(const QString &path) const override { return ++calls, m_real.kind(path); }
    QStringList list(const QString &folder) const override
    {
        return ++calls, m_real.list(folder);
    }
    QByteArray readFile(const QString &path) const override
    {
        return ++calls, m_real.readFile(path);
    }
    void writeFileAtomically(const QString &path, const QByteArray &content,
                             FileAccess access) override
    {
        ++calls;
        m_real.writeFileAtomically(path, content, access);
    }
    void createFolders(const QString &path) override { ++calls, m_real.createFolders(path); }
    void remove(const QString &path) override { ++calls, m_real.remove(path); }
    void createSymbolicLink(const QString &target, const QString &linkPath) override
    {
        ++calls;
        m_real.createSymbolicLink(target, linkPath);
    }
    QString linkTarget(const QString &path) const override
    {
        return ++calls, m_real.linkTarget(path);
    }
    // Counts when the walk task is created rather than when it runs, so even a walk that is never
    // awaited is seen.
    QCoro::Task<FolderWalk> walk(QString folder, WalkOptions options) const override
    {
        ++calls;
        return m_real.walk(std::move(folder), std::move(options));
    }
    bool removeIfEmpty(const QString &folder) override
    {
        return ++calls, m_real.removeIfEmpty(folder);
    }
    void copyFile(const QString &source, const QString &destination) override
    {
        ++calls;
        m_real.copyFile(source, destination);
    }
    QString createTemporaryFolder(const QString &parentFolder, const QString &prefix) override
    {
        return ++calls, m_real.createTemporaryFolder(parentFolder, prefix);
    }
    void createJunction(const QString &targetFolder, const QString &linkPath) override
    {
        ++calls;
        m_real.createJunction(targetFolder, linkPath);
    }
    void createHardLink(const QString &existingFile, const QString &linkPath) override
    {
        ++calls;
        m_real.createHardLink(existingFile, linkPath);
    }
    void ensureOwnerOnlyFolder(const QString &path) override
    {
        ++calls;
        m_real.ensureOwnerOnlyFolder(path);
    }

private:
    LocalFileSystem m_real;
};

// An absent optional becomes an invalid QVariant, matching the tables' null-for-none columns, so
// presence and value are checked in one comparison.
QVariant toVariant(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant toVariant(const QString &value)
{
    return QVariant(value);
}

// Creates any missing parent folders first. Returns false if a folder can't be made, the file
// can't be opened or fewer bytes than given are written.
bool writeFile(const QString &path, const QByteArray &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

namespace quorrel::core {
// Readable failures of whole-context comparisons.
char *toString(const WorkspaceContext &context)
{
    // Quotes present values, so an empty string prints as "" and stays distinct from none.
    const auto text = [](const std::optional<QString> &value) {
        return value ? QLatin1Char('"') + *value + QLatin1Char('"') : QStringLiteral("none");
    };
    // QTest deletes the returned buffer after printing, so the text is copied to the heap with
    // qstrdup.
    return qstrdup(QStringLiteral("%1 id=%2 backend=%3 agent=%4 bootstrap=%5")
                       .arg(context.isWorkspace() ? u"workspace"_qs : u"local"_qs,
                            text(context.workspacePlatformId()), text(context.backendUrl()),
                            text(context.agentTokenPath()), text(context.bootstrapTokenPath()))
                       .toUtf8()
                       .constData());
}
} // namespace quorrel::core

class WorkspaceContextServiceTest : public QObject
{
    Q_OBJECT

    enum FileState { Missing, Folder, Content };

    QTemporaryDir m_roaming;
    FixedPlatformPaths m_paths;
    LocalFileSystem m_files;

    // Native separators, so the expected paths match the ones the service builds on every
    // platform.
    QString roaming() const { return QDir::toNativeSeparators(m_roaming.path()); }
    QString platformFile(const QString &name) const
    {
        // Expected location of the platform's files: the roaming folder, then the olmuth folder,
        // then the file name.
        return roaming() + QDir::separator() + QStringLiteral("olmuth") + QDir::separator() + name;
    }
    QString contextFile() const { return platformFile(QStringLiteral("workspace-context.json")); }

private slots:
    void init()
    {
        QVERIFY(m_roaming.isValid());
        // Reset for every test because rootWithTrailingSeparatorIsNotDoubled changes it.
        m_paths.roaming = roaming();
        // The temporary folder lives as long as the test object and is shared by all tests. It is
        // emptied and recreated here so files from an earlier test can't be read.
        QDir(m_roaming.path()).removeRecursively();
        QDir().mkpath(m_roaming.path());
    }

    void load_data()
    {
        QTest::addColumn<int>("fileState");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("workspace");
        QTest::addColumn<QVariant>("platformId"); // null for none
        QTest::addColumn<QVariant>("backendUrl");

        const QStringList none;
        const QStringList flag{kWorkspaceMode};
        // A missing, unreadable or unparsable file, or JSON that isn't an object, gives local mode
        // unless the flag is present. Any JSON object, even {}, switches to workspace mode. Only
        // text values of the two known keys are taken, and they are kept exactly as written.
        const struct
        {
            const char *name;
            FileState file;
            const char *content;
            QStringList arguments;
            bool workspace;
            const char *platformId; // nullptr for none
            const char *backendUrl;
        } rows[] = {
            {"no file", Missing, "", none, false, nullptr, nullptr},
            {"no file, --workspace-mode", Missing, "", flag, true, nullptr, nullptr},
            {"unreadable", Folder, "", none, false, nullptr, nullptr},
            {"unreadable, --workspace-mode", Folder, "", flag, true, nullptr, nullptr},
            {"invalid JSON", Content, "{\"workspacePlatformId\": ", none, false, nullptr, nullptr},
            {"invalid JSON, --workspace-mode", Content, "{\"workspacePlatformId\": ", flag, true,
             nullptr, nullptr},
            {"empty file", Content, "", none, false, nullptr, nullptr},
            {"JSON list", Content, R"(["ws-1"])", none, false, nullptr, nullptr},
            {"JSON list, --workspace-mode", Content, R"(["ws-1"])", flag, true, nullptr, nullptr},
            {"empty object", Content, "{}", none, true, nullptr, nullptr},
            {"both keys", Content,
             "{\"workspacePlatformId\":\"ws-1\",\"backendUrl\":\"https://api.example.test\"}",
             none, true, "ws-1", "https://api.example.test"},
            {"both keys, --workspace-mode", Content,
             R"({"backendUrl":"b","workspacePlatformId":"p"})", flag, true, "p", "b"},
            {"other keys ignored", Content, R"({"token":"x","workspacePlatformId":"ws-2"})", none,
             true, "ws-2", nullptr},
            {"values kept as written", Content, R"({"workspacePlatformId":" ws ","backendUrl":""})",
             none, true, " ws ", ""},
            {"non-text values are absent", Content,
             R"({"workspacePlatformId":42,"backendUrl":{"a":1}})", none, true, nullptr, nullptr},
            {"null values are absent", Content,
             R"({"workspacePlatformId":null,"backendUrl":null})", none, true, nullptr, nullptr},
            {"flag among other arguments", Missing, "", {u"--verbose"_qs, kWorkspaceMode}, true,
             nullptr, nullptr},
            {"flag must match exactly", Missing, "",
             {u"--workspace-mode=1"_qs, u"--WORKSPACE-MODE"_qs, u" --workspace-mode"_qs}, false,
             nullptr, nullptr},
        };
        // nullptr becomes an invalid QVariant and text becomes a QString variant, in the same way
        // as toVariant.
        const auto optional = [](const char *text) {
            return text ? QVariant(QString::fromUtf8(text)) : QVariant();
        };
        for (const auto &row : rows) {
            QTest::newRow(row.name) << int(row.file) << QByteArray(row.content) << row.arguments
                                    << row.workspace << optional(row.platformId)
                                    << optional(row.backendUrl);
        }
    }
    void load()
    {
        QFETCH(int, fileState);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, arguments);
        QFETCH(bool, workspace);
        QFETCH(QVariant, platformId);
        QFETCH(QVariant, backendUrl);

        // A folder at the file's path makes the path exist while leaving it unreadable as a file.
        if (fileState == Folder)
            QVERIFY(QDir().mkpath(contextFile()));
        if (fileState == Content)
            QVERIFY(writeFile(contextFile(), content));

        WorkspaceContextService service(m_files, m_paths);
        service.parseLaunchArguments(arguments);
        const WorkspaceContext context = runTask(service.load());

        // In local mode the whole context must equal WorkspaceContext::local(), so no id, address
        // or token path may leak in.
        if (!workspace) {
            QCOMPARE(context, WorkspaceContext::local());
            return;
        }
        QCOMPARE(context.mode(), WorkspaceRuntimeMode::workspace);
        QCOMPARE(toVariant(context.workspacePlatformId()), platformId);
        QCOMPARE(toVariant(context.backendUrl()), backendUrl);
        // In workspace mode both token paths point into the platform folder, in every workspace
        // row of the table.
        QCOMPARE(toVariant(context.agentTokenPath()),
                 toVariant(platformFile(u"workspace-agent.token"_qs)));
        QCOMPARE(toVariant(context.bootstrapTokenPath()),
                 toVariant(platformFile(u"workspace-bootstrap.token"_qs)));
    }

    void secondLoadReturnsTheFirstContext()
    {
        WorkspaceContextService service(m_files, m_paths);
        // The first load finds no file and reports local mode. The file written next is not read
        // by the second load of the same service, which returns the first result.
        QCOMPARE(runTask(service.load()), WorkspaceContext::local());
        QVERIFY(writeFile(contextFile(), R"({"workspacePlatformId":"late"})"));
        QCOMPARE(runTask(service.load()), WorkspaceContext::local());

        // A new service does read that file. Removing the file between its two loads proves that
        // the second load doesn't read it again.
        WorkspaceContextService workspaceService(m_files, m_paths);
        const WorkspaceContext first = runTask(workspaceService.load());
        QVERIFY(QFile::remove(contextFile()));
        const WorkspaceContext second = runTask(workspaceService.load());
        QCOMPARE(toVariant(second.workspacePlatformId()), QVariant(u"late"_qs));
        QCOMPARE(second, first);
    }

    void rootWithTrailingSeparatorIsNotDoubled()
    {
        // A roaming path that already ends in a separator must still give exactly one separator
        // before olmuth.
        m_paths.roaming = roaming() + QDir::separator();
        WorkspaceContextService service(m_files, m_paths);
        service.parseLaunchArguments({kWorkspaceMode});
        QCOMPARE(toVariant(runTask(service.load()).agentTokenPath()),
                 toVariant(platformFile(u"workspace-agent.token"_qs)));
    }

    void unknownRoamingFolderReadsNoFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("local") << QStringList();
        QTest::newRow("--workspace-mode") << QStringList{kWorkspaceMode};
    }
    void unknownRoamingFolderReadsNoFile()
    {
        QFETCH(QStringList, arguments);
        // A context file relative to the working folder must stay unseen.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_roaming.path()));
        QVERIFY(writeFile(u"olmuth/workspace-context.json"_qs, R"({"workspacePlatformId":"x"})"));

        // Default-constructed paths have no roaming folder.
        FixedPlatformPaths unknown;
        CountingFileSystem files;
        WorkspaceContextService service(files, unknown);
        service.parseLaunchArguments(arguments);
        const WorkspaceContext context = runTask(service.load());
        // Restores the working folder before any check, so a failed comparison can't leave it
        // changed.
        QVERIFY(QDir::setCurrent(previous));

        // Zero calls prove that the service didn't fall back to a relative path.
        QCOMPARE(files.calls, 0);
        // Without a readable file the flag alone decides the mode: local with no arguments,
        // workspace with the flag.
        QCOMPARE(context.isWorkspace(), !arguments.isEmpty());
        QCOMPARE(toVariant(context.workspacePlatformId()), QVariant());
        // Without a platform folder there are no token files to point at.
        QCOMPARE(toVariant(context.agentTokenPath()), QVariant());
        QCOMPARE(toVariant(context.bootstrapTokenPath()), QVariant());
    }

    void missingAppDataStillUsesThePlatformFolder()
    {
        // Saves both variables so they can be restored after load; a null value means the variable
        // was unset and is unset again.
        const QByteArray appData = qgetenv("APPDATA");
        const QByteArray xdgConfig = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("APPDATA");
        // With APPDATA unset, SystemPlatformPaths is expected to find the roaming folder through
        // XDG_CONFIG_HOME. That variable points at the temporary folder, where the context file is
        // written.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_roaming.path()));
        QVERIFY(writeFile(contextFile(), R"({"workspacePlatformId":"ws-9"})"));

        SystemPlatformPaths systemPaths;
        WorkspaceContextService service(m_files, systemPaths);
        const WorkspaceContext context = runTask(service.load());

        // Restores the environment before the comparisons, so a failing check can't leave it
        // changed for later tests.
        if (appData.isNull())
            qunsetenv("APPDATA");
        else
            qputenv("APPDATA", appData);
        if (xdgConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdgConfig);

        QCOMPARE(toVariant(context.workspacePlatformId()), QVariant(u"ws-9"_qs));
        const QString agentToken = context.agentTokenPath().value_or(QString());
        QVERIFY2(QDir::isAbsolutePath(agentToken), qPrintable(agentToken));
        QVERIFY(!agentToken.startsWith(QLatin1Char('\\')));
        // The token path lies under the folder named by XDG_CONFIG_HOME, exactly where
        // platformFile expects it.
        QCOMPARE(agentToken, platformFile(u"workspace-agent.token"_qs));
    }

    void apiBackendUrlIsResolvedOnce_data()
    {
        QTest::addColumn<QVariant>("contextFile"); // null: no file
        QTest::addColumn<QString>("expected");
        QTest::newRow("local mode uses the built-in address")
            << QVariant() << QStringLiteral("http://127.0.0.1:9000/api");
        // An empty object means workspace mode without an address, which falls back to the
        // built-in address given to apiBackendUrl.
        QTest::newRow("empty context uses the built-in address")
            << QVariant(u"{}"_qs) << QStringLiteral("http://127.0.0.1:9000/api");
        // The context address is trimmed before use.
        QTest::newRow("context address")
            << QVariant(u"{\"backendUrl\":\" https://ws-backend.example.test/v1 \"}"_qs)
            << QStringLiteral("https://ws-backend.example.test/v1");
        QTest::newRow("context address on localhost")
            << QVariant(u"{\"backendUrl\":\"http://localhost:8080/api\"}"_qs)
            << QStringLiteral("http://127.0.0.1:8080/api");
    }
    void apiBackendUrlIsResolvedOnce()
    {
        QFETCH(QVariant, contextFile);
        QFETCH(QString, expected);
        if (!contextFile.isNull())
            QVERIFY(writeFile(this->contextFile(), contextFile.toString().toUtf8()));
        // An empty BuildSettings override leaves no former or current host configured, so only
        // trimming and the localhost mapping apply.
        const BuildSettingsOverride settings{BuildSettings()};

        WorkspaceContextService service(m_files, m_paths);
        // The first call fixes the result. The second call's different built-in address is
        // ignored, and the same address comes back.
        QCOMPARE(runTask(service.apiBackendUrl(u"http://localhost:9000/api"_qs)), expected);
        QCOMPARE(runTask(service.apiBackendUrl(u"https://other.example.test"_qs)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(WorkspaceContextServiceTest)
#include "tst_workspace_context_service.moc"
