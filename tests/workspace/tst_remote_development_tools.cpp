/*
 * Checks the remote-development side of ProjectToolRequirements and the placeholder statuses it
 * uses for code-server and the editor extension. remoteDevelopmentExecutablesForProject puts
 * code-server and olmuth-extension first, then the project's own keys without recommendations.
 * missingRemoteDevelopmentToolsForProject looks statuses up by executable, and the first match
 * wins. When either remote key has no status, its placeholder stands in and counts as missing;
 * other keys without a status are skipped. Missing tools come back sorted by name, capitals first.
 */
#include "workspace/remote_development_tools.h"

#include "workspace/project_tool_requirements.h"
#include "workspace/workspace_model.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel::workspace;

namespace {

// One entry: "name:executable:state", state "installed", "missing" or "update".
DeveloperToolStatus tool(const QString &entry)
{
    // The entry needs all three parts; the state decides installed, and "update" leaves the tool
    // uninstalled but adds the zv_update mark.
    const QStringList parts = entry.split(QLatin1Char(':'));
    DeveloperToolStatus status;
    status.name = parts.at(0);
    status.executable = parts.at(1);
    status.installed = parts.at(2) == "installed"_L1;
    if (parts.at(2) == "update"_L1)
        status.metadata.insert(u"zv_update"_s, u"true"_s);
    return status;
}

// Sets only id and components; the rest of the project keeps its defaults.
WorkspaceProject projectWith(const QList<ProjectComponentDescriptor> &components)
{
    WorkspaceProject project;
    project.id = u"p"_s;
    project.components = components;
    return project;
}

// Compares by display name, which tells a placeholder such as Code-Server apart from the real
// entries.
QStringList namesOf(const QList<DeveloperToolStatus> &tools)
{
    QStringList names;
    for (const DeveloperToolStatus &status : tools)
        names.append(status.name);
    return names;
}

} // namespace

class RemoteDevelopmentToolsTest : public QObject
{
    Q_OBJECT
private slots:
    void executablesStartWithTheRemoteTools_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("stack"); // empty: none
        QTest::addColumn<QStringList>("keys");
        // The same backend component listed twice still yields each key once.
        QTest::newRow("backend on docker")
            << u"backend"_s << u"docker-image"_s
            << QStringList{u"code-server"_s, u"olmuth-extension"_s, u"git"_s, u"zv"_s,
                           u"docker"_s};
        // An app with no stack gets flutter's fvm and nvm-nodejs, but no chrome or android-sdk.
        QTest::newRow("an app: no recommendations")
            << u"app"_s << QString()
            << QStringList{u"code-server"_s, u"olmuth-extension"_s, u"git"_s, u"zv"_s, u"fvm"_s,
                           u"nvm-nodejs"_s};
    }
    void executablesStartWithTheRemoteTools()
    {
        QFETCH(QString, type);
        QFETCH(QString, stack);
        QFETCH(QStringList, keys);
        // An empty stack column becomes no stack, so the type's default applies.
        const ProjectComponentDescriptor component{
            u"c"_s, type, stack.isEmpty() ? std::nullopt : std::optional<QString>(stack)};
        QCOMPARE(ProjectToolRequirements::remoteDevelopmentExecutablesForProject(
                     projectWith({component, component})),
                 keys);
    }

    void missingTools_data()
    {
        QTest::addColumn<QStringList>("tools");
        QTest::addColumn<QStringList>("missing");
        // Only code-server lacks a status, so its placeholder, named Code-Server, is the single
        // missing tool.
        QTest::newRow("no code-server entry, extension installed")
            << QStringList{u"Trelvix Extension:olmuth-extension:installed"_s,
                           u"Git:git:installed"_s, u"zv:zv:installed"_s, u"fvm:fvm:installed"_s}
            << QStringList{u"Code-Server"_s};
        // Neither remote key has a status, and both placeholders come back ordered by name.
        QTest::newRow("both placeholders, sorted by name")
            << QStringList{u"Git:git:installed"_s, u"zv:zv:installed"_s, u"fvm:fvm:installed"_s}
            << QStringList{u"Code-Server"_s, u"Trelvix Extension"_s};
        // Code-Server, Git, nvm is a case-sensitive order; fvm has no status and is not reported,
        // and zv's update mark keeps it out.
        QTest::newRow("zv with an update is not missing; code-sensitive order")
            << QStringList{u"nvm:nvm-nodejs:missing"_s, u"Git:git:missing"_s,
                           u"zv:zv:update"_s, u"Code-Server:code-server:missing"_s,
                           u"Trelvix Extension:olmuth-extension:installed"_s}
            << QStringList{u"Code-Server"_s, u"Git"_s, u"nvm"_s};
        // The installed first git status hides the missing one after it.
        QTest::newRow("the first status of a key counts")
            << QStringList{u"Git:git:installed"_s, u"Git again:git:missing"_s,
                           u"zv:zv:installed"_s, u"Code-Server:code-server:installed"_s,
                           u"Trelvix Extension:olmuth-extension:installed"_s}
            << QStringList();
    }
    void missingTools()
    {
        QFETCH(QStringList, tools);
        QFETCH(QStringList, missing);
        DeveloperWorkspaceSnapshot snapshot;
        for (const QString &entry : tools)
            snapshot.tools.append(tool(entry));
        // An app on flutter: fvm and nvm-nodejs; a key without status is not missing.
        const WorkspaceProject project = projectWith({{u"app"_s, u"app"_s, std::nullopt}});
        // The project needs fvm and nvm-nodejs as well, and neither is reported unless it has a
        // status.
        QCOMPARE(namesOf(ProjectToolRequirements::missingRemoteDevelopmentToolsForProject(
                     snapshot, project)),
                 missing);
    }

    void placeholders()
    {
        // The code-server placeholder carries fixed labels and is neither installed nor required,
        // but installing it is enabled.
        const DeveloperToolStatus codeServer = codeServerPlaceholderStatus();
        QCOMPARE(codeServer.name, u"Code-Server"_s);
        QCOMPARE(codeServer.executable, u"code-server"_s);
        QCOMPARE(codeServer.category, DeveloperToolCategory::ide);
        QCOMPARE(codeServer.installLabel, u"Code-Server installieren"_s);
        QCOMPARE(codeServer.versionLabel, u"Nicht gepr\u00fcft"_s);
        QCOMPARE(codeServer.installHint,
                 u"Startet VS Code im Browser f\u00fcr die lokale Remote-Entwicklung pro Projekt"_s);
        QVERIFY(!codeServer.installed && !codeServer.required && codeServer.installEnabled);
        // Without a path, info text, attention flag or metadata, nothing marks an update either.
        QVERIFY(!codeServer.executablePath && !codeServer.infoText && !codeServer.needsAttention);
        QVERIFY(codeServer.metadata.isEmpty());

        // The extension placeholder has the same category, version label and flags as the
        // code-server one and differs in name, key and texts.
        const DeveloperToolStatus extension = editorExtensionPlaceholderStatus();
        QCOMPARE(extension.name, u"Trelvix Extension"_s);
        QCOMPARE(extension.executable, u"olmuth-extension"_s);
        QCOMPARE(extension.category, DeveloperToolCategory::ide);
        QCOMPARE(extension.installLabel, u"Extension installieren"_s);
        QCOMPARE(extension.versionLabel, u"Nicht gepr\u00fcft"_s);
        QCOMPARE(extension.installHint,
                 u"VS-Code-Extension f\u00fcr Projekt-Workflows in VS Code, Cursor, Antigravity "
                 u"und Code-Server"_s);
        QVERIFY(!extension.installed && !extension.required && extension.installEnabled);
    }
};

// Runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(RemoteDevelopmentToolsTest)
#include "tst_remote_development_tools.moc"
