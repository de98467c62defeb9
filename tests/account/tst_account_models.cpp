/*
 * Checks how the account models read server JSON: which keys are required, which fall back to
 * defaults, how paired snake-case and camel-case keys are chosen, and which wrong shapes raise
 * core::FormatError. Each slot builds JSON text, parses it with core::parseJson and hands it to a
 * type's fromJson, then compares the fields. Beyond parsing, it checks which fields
 * projectListsDiffer looks at and how a clone repository builds its repository path from its own
 * path, a group path and its name. Data-driven slots pair a _data function that fills table rows
 * with a slot that fetches them by column name.
 */
#include "account/account_models.h"
#include "account/project_clone_repositories.h"

#include "core/errors.h"
#include "core/json.h"

#include <nlohmann/json.hpp>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;

namespace {

// Parses a literal through the same core::parseJson the models are fed with, so every case below
// starts from real JSON text.
core::Json json(const char *text)
{
    return core::parseJson(QByteArray(text));
}

// Holds the four keys every user reply in these tests carries and no avatar key, so avatarUrl must
// stay empty.
const char *kUser = R"({"id":"u1","username":"ada","email":"ada@example.org","name":"Ada"})";

} // namespace

class TestAccountModels final : public QObject
{
    Q_OBJECT

private slots:
    // Covers the avatar key pair avatar_url and avatarUrl in both orders of precedence.
    void userReadsKeptFieldsAndFallbackKeys()
    {
        const AuthenticatedUser plain = AuthenticatedUser::fromJson(json(kUser));
        QCOMPARE(plain.email, u"ada@example.org"_s);
        QCOMPARE(plain.name, u"Ada"_s);
        QVERIFY(!plain.avatarUrl);

        // The second key of a pair counts only when the first is absent or null.
        const AuthenticatedUser camel = AuthenticatedUser::fromJson(json(
            R"({"id":"u1","username":"ada","email":"e","name":"n","avatar_url":null,"avatarUrl":"b.png"})"));
        QCOMPARE(camel.avatarUrl, u"b.png"_s);
        // Once avatar_url holds text, the numeric avatarUrl does not raise an error, so the second
        // key of a pair is not type-checked when the first one wins.
        const AuthenticatedUser snake = AuthenticatedUser::fromJson(json(
            R"({"id":"u1","username":"ada","email":"e","name":"n","avatar_url":"a.png","avatarUrl":7})"));
        QCOMPARE(snake.avatarUrl, u"a.png"_s);
    }

    // Each row breaks one rule: a missing id, a number where text is needed, or an optional key
    // present with the wrong type. Optional keys may be absent, but once present they must have
    // the expected type.
    void userRefusesWrongShapes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no id") << QByteArray(R"({"username":"a","email":"e","name":"n"})");
        QTest::newRow("numeric email")
            << QByteArray(R"({"id":"u","username":"a","email":1,"name":"n"})");
        QTest::newRow("token preview not text") << QByteArray(
            R"({"id":"u","username":"a","email":"e","name":"n","gitlabTokenGitPreview":3})");
        QTest::newRow("fallback flag not boolean") << QByteArray(
            R"({"id":"u","username":"a","email":"e","name":"n","hasGitAccessToken":"yes"})");
        QTest::newRow("fallback token not text") << QByteArray(
            R"({"id":"u","username":"a","email":"e","name":"n","gitAccessToken":{}})");
    }

    void userRefusesWrongShapes()
    {
        QFETCH(QByteArray, reply);
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 AuthenticatedUser::fromJson(core::parseJson(reply)));
    }

    // The refusal of a list-valued token must raise FormatError, and the error text must not
    // contain the token's value, so logs that show the message never carry it.
    void userErrorNeverQuotesTheGitToken()
    {
        try {
            AuthenticatedUser::fromJson(json(
                R"({"id":"u","username":"a","email":"e","name":"n","gitlabTokenGit":["glpat-secret-value"]})"));
            QFAIL("a token list must be refused");
        } catch (const core::FormatError &error) {
            QVERIFY(!error.message().contains(u"glpat-secret-value"_s));
        }
    }

    // A null projectCount reads as 0 and logoUrl is kept. A missing role is refused, and so is a
    // description that is present but numeric.
    void organizationDefaultsAndRequiredRole()
    {
        const UserOrganization organization = UserOrganization::fromJson(json(
            R"({"id":"o","name":"O","slug":"o","role":"owner","projectCount":null,"logoUrl":"l.png"})"));
        QCOMPARE(organization.projectCount, 0);
        QCOMPARE(organization.logoUrl, u"l.png"_s);
        QVERIFY_THROWS_EXCEPTION(core::FormatError, UserOrganization::fromJson(json(
                                                        R"({"id":"o","name":"O","slug":"o"})")));
        QVERIFY_THROWS_EXCEPTION(
            core::FormatError,
            UserOrganization::fromJson(
                json(R"({"id":"o","name":"O","slug":"o","role":"r","description":5})")));
    }

    // Of the three repository entries only the object survives: the number and the text are
    // dropped instead of failing the whole project. Absent keys give empty text, no access level,
    // no icon and a creation time at the Unix epoch, and an absent repository type reads as empty
    // text.
    void projectDefaults()
    {
        const UserProject project = UserProject::fromJson(json(
            R"({"id":"p","name":"P","slug":"p","repositories":[3,{"name":"api","techStack":"go"},"x"]})"));
        QCOMPARE(project.description, QString());
        QCOMPARE(project.gitlabGroupPath, QString());
        QVERIFY(!project.accessLevel);
        QVERIFY(!project.iconUrl);
        QCOMPARE(project.createdAt, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(project.repositories.size(), 1);
        QCOMPARE(project.repositories.first().name, u"api"_s);
        QCOMPARE(project.repositories.first().techStack, u"go"_s);
        QCOMPARE(project.repositories.first().type, QString());
    }

    // A parsed time keeps its milliseconds and is UTC; null, text that is no timestamp and a
    // number all fall back to the epoch instead of failing.
    void projectCreatedAt_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        QTest::newRow("utc") << QByteArray(R"("2026-03-04T05:06:07Z")")
                             << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        QTest::newRow("milliseconds") << QByteArray(R"("2026-03-04T05:06:07.250Z")")
                                      << QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 250), Qt::UTC);
        QTest::newRow("null") << QByteArray("null") << epoch;
        QTest::newRow("garbage") << QByteArray(R"("yesterday")") << epoch;
        QTest::newRow("number") << QByteArray("12") << epoch;
    }

    void projectCreatedAt()
    {
        QFETCH(QByteArray, value);
        QFETCH(QDateTime, expected);
        // Splices the row's raw JSON value in after the createdAt key, so the value is tested as
        // it would arrive inside a reply.
        const UserProject project = UserProject::fromJson(
            core::parseJson(R"({"id":"p","name":"P","slug":"p","createdAt":)" + value + "}"));
        QCOMPARE(project.createdAt, expected);
    }

    // A repositories value that is an object, not a list, is refused, and so is a project without
    // a slug, so slug is required just as id and name are.
    void projectRefusesNonListRepositories()
    {
        QVERIFY_THROWS_EXCEPTION(
            core::FormatError,
            UserProject::fromJson(json(R"({"id":"p","name":"P","slug":"p","repositories":{}})")));
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 UserProject::fromJson(json(R"({"id":"p","name":"P"})")));
    }

    // projectListsDiffer ignores iconUrl and repositories, so changing only those reports no
    // difference.
    void projectListComparisonIgnoresIconAndRepositories()
    {
        const UserProject base = UserProject::fromJson(json(
            R"({"id":"p","name":"P","slug":"p","iconUrl":"a.png","createdAt":"2026-01-01T00:00:00Z"})"));
        UserProject icon = base;
        icon.iconUrl = u"b.png"_s;
        icon.repositories = {UserProjectRepositoryMeta{u"app"_s, u"api"_s, u"api"_s, u"go"_s}};
        QVERIFY(!projectListsDiffer({base}, {icon}));

        UserProject renamed = base;
        renamed.name = u"Q"_s;
        QVERIFY(projectListsDiffer({base}, {renamed}));
        UserProject access = base;
        access.accessLevel = u"developer"_s;
        QVERIFY(projectListsDiffer({base}, {access}));
        // Same instant, other time-zone kind.
        UserProject offset = base;
        // Moving the time to a +1 hour offset keeps the instant, so QDateTime equality holds, yet
        // the lists still differ: the comparison also looks at the time-zone kind. A list of
        // another length differs too.
        offset.createdAt = base.createdAt.toOffsetFromUtc(3600);
        QCOMPARE(offset.createdAt, base.createdAt);
        QVERIFY(projectListsDiffer({base}, {offset}));
        QVERIFY(projectListsDiffer({base}, {base, base}));
    }

    // The rows give the expected id, agent token and overview URL; an empty QString means an empty
    // field.
    void registrationReadsReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("agentToken");
        QTest::addColumn<QString>("overviewUrl");
        QTest::newRow("complete")
            << QByteArray(
                   R"({"agentToken":"t","computer":{"id":"c","publicHostname":"h.example","overviewUrl":"https:\/\/o/","randomHostname":"r"}})")
            << u"c"_s << u"t"_s << u"https://o/"_s;
        QTest::newRow("overview from host")
            << QByteArray(
                   R"({"agentToken":"t","computer":{"id":"c","publicHostname":"h.example","overviewUrl":""}})")
            << u"c"_s << u"t"_s << u"https://h.example/"_s;
        // Without a computer object the reply still reads: only the agent token is filled.
        QTest::newRow("no computer")
            << QByteArray(R"({"agentToken":"t"})") << QString() << u"t"_s << QString();
    }

    void registrationReadsReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, id);
        QFETCH(QString, agentToken);
        QFETCH(QString, overviewUrl);
        const auto registration = DeveloperComputerRegistration::fromJson(core::parseJson(reply));
        QCOMPARE(registration.id, id);
        QCOMPARE(registration.agentToken, agentToken);
        QCOMPARE(registration.overviewUrl, overviewUrl);
        // A numeric agentToken is refused, so the token is required to be text even when the
        // computer object is missing.
        QVERIFY_THROWS_EXCEPTION(core::FormatError, DeveloperComputerRegistration::fromJson(
                                                        json(R"({"agentToken":1})")));
    }

    // Repository entries with a blank name or no object shape are dropped; name and source are
    // trimmed, so one entry remains.
    void clonePayloadKeepsNamedObjects()
    {
        const auto payload = ProjectCloneRepositoriesPayload::fromJson(json(
            R"({"projectId":"p","repositories":[{"name":"  "},3,{"name":" api ","gitlabPath":"  ","source":" s "}]})"));
        QCOMPARE(payload.gitlabGroupPath, QString());
        QCOMPARE(payload.repositories.size(), 1);
        const ProjectCloneRepository &api = payload.repositories.first();
        QCOMPARE(api.name, u"api"_s);
        QCOMPARE(api.source, u"s"_s);
        QCOMPARE(api.gitlabPath, QString()); // blank reads as empty, not none
        QVERIFY(api.gitlabPath.has_value());
        QVERIFY(!api.cloneUrl);

        // Unlike UserProject, a clone payload with an object as repositories gives an empty list
        // instead of an error, while a wrongly typed organizationId or techStack is still refused.
        QVERIFY(ProjectCloneRepositoriesPayload::fromJson(json(R"({"repositories":{}})"))
                    .repositories.isEmpty());
        QVERIFY_THROWS_EXCEPTION(core::FormatError, ProjectCloneRepositoriesPayload::fromJson(
                                                        json(R"({"organizationId":4})")));
        QVERIFY_THROWS_EXCEPTION(core::FormatError,
                                 ProjectCloneRepositoriesPayload::fromJson(
                                     json(R"({"repositories":[{"name":"a","techStack":1}]})")));
    }

    // Rows trace the three choices: a non-blank own path wins after trimming; otherwise a
    // non-blank trimmed group path joined with "/" and the name; otherwise the name alone.
    void gitlabRepositoryPath_data()
    {
        QTest::addColumn<QString>("gitlabPath");
        QTest::addColumn<QString>("groupPath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own path") << u" g/x/api "_s << u"group"_s << u"g/x/api"_s;
        QTest::newRow("group and name") << u"  "_s << u" group "_s << u"group/api"_s;
        QTest::newRow("name only") << QString() << u" "_s << u"api"_s;
    }

    void gitlabRepositoryPath()
    {
        QFETCH(QString, gitlabPath);
        QFETCH(QString, groupPath);
        QFETCH(QString, expected);
        ProjectCloneRepository repository;
        repository.name = u"api"_s;
        // A null row value leaves gitlabPath unset, while a blank row value sets it to blank text,
        // so both the unset and the blank case reach the group-path rule.
        if (!gitlabPath.isNull())
            repository.gitlabPath = gitlabPath;
        QCOMPARE(repository.gitlabRepositoryPath(groupPath), expected);
    }
};

QTEST_GUILESS_MAIN(TestAccountModels)
#include "tst_account_models.moc"
