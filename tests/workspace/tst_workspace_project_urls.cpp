#include "workspace/workspace_project_urls.h"

#include "workspace/workspace_model.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel::workspace;

namespace {

WorkspaceProject project(const QString &id, const std::optional<QString> &groupPath)
{
    WorkspaceProject value;
    value.id = id;
    value.gitlabGroupPath = groupPath;
    return value;
}

WorkspaceRepository repository(const QString &name, const std::optional<QString> &browserUrl)
{
    WorkspaceRepository value;
    value.name = name;
    value.browserUrl = browserUrl;
    return value;
}

const QString none = u"<none>"_s;

QString orNone(const std::optional<QString> &text)
{
    return text.value_or(none);
}

} // namespace

class WorkspaceProjectUrlsTest : public QObject
{
    Q_OBJECT
private slots:
    void projectAddresses_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("group"); // "<none>" for none
        QTest::addColumn<QString>("webApp");
        QTest::addColumn<QString>("gitlab");
        QTest::addColumn<QString>("dashboard");
        QTest::addColumn<QString>("groupPage");
        QTest::newRow("both, slashes trimmed")
            << u" p-1 "_s << u" acme/shop "_s << u" https://app.example.test// "_s
            << u"https://gitlab.trelvix.com/"_s << u"https://app.example.test/projects/p-1"_s
            << u"https://gitlab.trelvix.com/acme/shop"_s;
        QTest::newRow("former GitLab host")
            << u"p"_s << u"acme"_s << u"https://app.example.test"_s << u"https://git.trelvix.io"_s
            << u"https://app.example.test/projects/p"_s << u"https://gitlab.trelvix.com/acme"_s;
        QTest::newRow("no id") << u" "_s << u"acme"_s << u"https://app.example.test"_s
                               << u"https://gitlab.example.test"_s << none
                               << u"https://gitlab.example.test/acme"_s;
        QTest::newRow("no group path") << u"p"_s << none << u"https://app.example.test"_s
                                       << u"https://gitlab.example.test"_s
                                       << u"https://app.example.test/projects/p"_s << none;
        QTest::newRow("blank group path, blank origins")
            << u"p"_s << u"  "_s << u" / "_s << u""_s << none << none;
    }
    void projectAddresses()
    {
        QFETCH(QString, id);
        QFETCH(QString, group);
        QFETCH(QString, webApp);
        QFETCH(QString, gitlab);
        QFETCH(QString, dashboard);
        QFETCH(QString, groupPage);
        const WorkspaceProject p =
            project(id, group == none ? std::nullopt : std::optional<QString>(group));
        QCOMPARE(orNone(WorkspaceProjectGitlabUrls::olmuthDashboardUrl(p, webApp)), dashboard);
        QCOMPARE(orNone(WorkspaceProjectGitlabUrls::gitlabOrganizationDashboardUrl(p, gitlab)),
                 groupPage);
    }

    void repositoryPages_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("browserUrl"); // "<none>" for none
        QTest::addColumn<QString>("page");
        QTest::newRow("its own address wins, trimmed")
            << u"acme"_s << u"app"_s << u" https://gitlab.example.test/other/app "_s
            << u"https://gitlab.example.test/other/app"_s;
        QTest::newRow("built from group and name")
            << u"acme/shop"_s << u" app "_s << none << u"https://gitlab.trelvix.com/acme/shop/app"_s;
        QTest::newRow("a blank own address does not count")
            << u"acme"_s << u"app"_s << u"  "_s << u"https://gitlab.trelvix.com/acme/app"_s;
        QTest::newRow("no group path, own address still there")
            << none << u"app"_s << u"https://gitlab.example.test/x/app"_s
            << u"https://gitlab.example.test/x/app"_s;
        QTest::newRow("no group path, none") << none << u"app"_s << none << none;
        QTest::newRow("no name") << u"acme"_s << u" "_s << none << none;
    }
    void repositoryPages()
    {
        QFETCH(QString, group);
        QFETCH(QString, name);
        QFETCH(QString, browserUrl);
        QFETCH(QString, page);
        const WorkspaceProject p =
            project(u"p"_s, group == none ? std::nullopt : std::optional<QString>(group));
        const WorkspaceRepository r =
            repository(name, browserUrl == none ? std::nullopt : std::optional<QString>(browserUrl));
        QCOMPARE(orNone(WorkspaceProjectGitlabUrls::gitlabRepositoryBrowserUrl(
                     p, u"https://git.trelvix.io/"_s, r)),
                 page);
    }

    void addressesOfRemotes_data()
    {
        QTest::addColumn<QString>("remote"); // "<none>" for none
        QTest::addColumn<QString>("address");
        QTest::newRow("scp form on the former host")
            << u"git@git.trelvix.io:acme/shop/app.git"_s
            << u"https://gitlab.trelvix.com/acme/shop/app"_s;
        QTest::newRow("https with credentials")
            << u"https://oauth2:glpat-secret@gitlab.trelvix.com/acme/app.git/"_s
            << u"https://gitlab.trelvix.com/acme/app"_s;
        QTest::newRow("another host stays")
            << u"ssh://git@code.example.test:2222/team/tool.git"_s
            << u"https://code.example.test/team/tool"_s;
        QTest::newRow("former host in capitals")
            << u"https://GIT.TRELVIX.IO/acme/app"_s << u"https://gitlab.trelvix.com/acme/app"_s;
        QTest::newRow("no path") << u"https://gitlab.trelvix.com/"_s << none;
        QTest::newRow("no address") << u"not a remote"_s << none;
        QTest::newRow("none") << none << none;
    }
    void addressesOfRemotes()
    {
        QFETCH(QString, remote);
        QFETCH(QString, address);
        const std::optional<QString> given =
            remote == none ? std::nullopt : std::optional<QString>(remote);
        QCOMPARE(orNone(gitlabBrowserUrlFromRemote(given)), address);
    }

    void trimmingOrigins()
    {
        QCOMPARE(WorkspaceProjectGitlabUrls::trimWebOrigin(u"  https://a.test/// "_s),
                 u"https://a.test"_s);
        QCOMPARE(WorkspaceProjectGitlabUrls::trimWebOrigin(u"/"_s), QString());
    }
};

QTEST_GUILESS_MAIN(WorkspaceProjectUrlsTest)
#include "tst_workspace_project_urls.moc"
