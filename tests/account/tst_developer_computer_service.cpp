/*
 * Exercises the developer-computer service against a scripted local HTTP backend: device ids,
 * registration storage, heartbeat requests and timers, remote-development switching,
 * stale-registration recovery and error texts. Each test gets a fresh Fixture from init. The
 * Fixture wires a BackendClient with fixed bearer tokens and a DeveloperComputerService to one
 * test bench, so preferences, credentials, the manual clock and recorded requests never carry over
 * between tests. Tests drive coroutines to completion with runTask and then inspect what the
 * fixture server recorded. Timer-driven heartbeats fire only when the bench clock is advanced, so
 * timing checks pair each advance with event processing or a QTRY_ check.
 */
#include "account/backend_client.h"
#include "account/developer_computer_service.h"

#include "core/app_version_info.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/logging/kx_logger.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_info.h"
#include "core/platform/platform_paths.h"

#include "support/backend_test_bench.h"
#include "support/coro_test.h"

#include <nlohmann/json.hpp>
#include <QDir>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// Distinct marker values, so tests can search request headers, bodies, stored data and log text
// for each one and tell the bearer apart from the agent token.
const QString kBearer = u"bearer-secret-7f3a"_s;
const QString kAgentToken = u"agent-secret-91c2"_s;
// Registration endpoint for org-1, which is also the fixture's default selection; both the
// scripted route and registrations() match this exact path.
const QString kRegisterPath = u"/my/organizations/org-1/computers/register"_s;

// Token provider that always yields the same bearer and reports that no refresh is possible after
// an unauthorized reply.
class FixedTokens final : public AccessTokenProvider
{
public:
    QCoro::Task<std::optional<QString>> validAccessToken() override { co_return kBearer; }
    bool canRefreshAfterUnauthorized() const override { return false; }
    QCoro::Task<std::optional<QString>> refreshedAccessToken() override { co_return kBearer; }
};

QByteArray registerReply(const QString &id, const QString &agentToken = kAgentToken)
{
    return "{\"agentToken\":\"" + agentToken.toUtf8() + "\",\"computer\":{\"id\":\"" + id.toUtf8() +
           "\",\"publicHostname\":\"" + id.toUtf8() +
           ".dev.example\",\"overviewUrl\":\"\",\"randomHostname\":\"rnd-" + id.toUtf8() + "\"}}";
}

core::Json bodyOf(const RecordedRequest &request)
{
    return core::parseJsonObject(request.body);
}

} // namespace

class TestDeveloperComputerService : public QObject
{
    Q_OBJECT

private:
    // Owns one complete wiring of service and backend. Members are initialised in declaration
    // order, so bench must precede baseUrl, and client and service must follow what they
    // reference. Destruction runs in reverse, removing the service before the client and bench it
    // uses.
    struct Fixture
    {
        BackendTestBench bench;
        FixedTokens tokens;
        // The client lambda reads this on every request rather than copying it at construction, so
        // a test can point the service at another server by assigning the field.
        QString baseUrl = bench.backend.backendUrl();
        BackendClient client{bench.http, tokens, [this] { return baseUrl; }};
        // The service reads the selected organisation through its lambda on demand, so tests may
        // change or reset it after construction.
        std::optional<QString> selected = u"org-1"_s;
        core::FixedPlatformInfo platform;
        core::FixedPlatformPaths paths;
        DeveloperComputerService service{client,
                                         [this] { return selected; },
                                         bench.preferences,
                                         bench.credentials,
                                         bench.clock,
                                         platform,
                                         paths};

        // Replaces each route's defaults with one reply. Register returns computer c1, any update
        // PATCH returns an empty object, and any agent POST returns 204 with no body.
        Fixture()
        {
            // Scripted here rather than through the fixture's defaults, so every reply is in view.
            FixtureHttpServer &server = bench.server();
            server.route("POST", kRegisterPath)
                .clear()
                .reply(FixtureReply::json(registerReply(u"c1"_s)));
            server.routePrefix("PATCH", u"/my/computers/"_s)
                .clear()
                .reply(FixtureReply::json("{}"));
            server.routePrefix("POST", u"/computer-agent/"_s)
                .clear()
                .reply(FixtureReply::bytes({}, 204));
        }
        // Collects every recorded request whose path starts with the agent prefix, in arrival
        // order and whatever its method.
        QList<RecordedRequest> heartbeats() const
        {
            QList<RecordedRequest> found;
            for (const RecordedRequest &request : bench.server().requests()) {
                if (request.path.startsWith(u"/computer-agent/"_s))
                    found.append(request);
            }
            return found;
        }
        QList<RecordedRequest> registrations() const
        {
            return bench.server().requests("POST", kRegisterPath);
        }
    };

    // Yields the remoteDevEnabled flag of a heartbeat body, or nullopt when the key is absent,
    // which is how a presence heartbeat looks.
    static std::optional<bool> flagOf(const RecordedRequest &heartbeat)
    {
        return core::optionalBool(bodyOf(heartbeat), "remoteDevEnabled");
    }

    // Recreated in init and destroyed in cleanup, so each test slot starts with an empty request
    // log, fresh stores and a clock with no timers.
    std::unique_ptr<Fixture> m_f;

private Q_SLOTS:
    // Sets the application version once for all tests. Registration and heartbeat bodies report it
    // with the plus sign turned into a hyphen: 2.4.1+77 becomes 2.4.1-77.
    void initTestCase() { core::AppVersionInfo::initializeFrom(u"2.4.1+77"_s); }

    void init() { m_f = std::make_unique<Fixture>(); }
    void cleanup() { m_f.reset(); }

    // Expects a lowercase version-4 UUID plus the suffix -local-client, 36 + 13 = 49 characters.
    // Index 14 is the version digit, always 4, and index 19 is the variant digit, one of 8, 9, a
    // or b.
    void deviceIdIsAStableVersion4Uuid()
    {
        const QString id = runTask(m_f->service.deviceId());
        QCOMPARE(id.size(), 49);
        QVERIFY2(QRegularExpression(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                    "[0-9a-f]{12}-local-client$"_s)
                     .match(id)
                     .hasMatch(),
                 qPrintable(id));
        QCOMPARE(id.at(14), u'4');
        QVERIFY(u"89ab"_s.contains(id.at(19)));
        // The generated id is persisted under a preference key, and the second call returns the
        // same value from there.
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_stable_device_id"_s), id);
        QCOMPARE(runTask(m_f->service.deviceId()), id);

        // Another computer (fresh preferences) gets another id.
        MemoryPreferencesStore other;
        // Passes an empty selection function, so deviceId must work without one.
        DeveloperComputerService second(m_f->client, {}, other, m_f->bench.credentials,
                                        m_f->bench.clock, m_f->platform, m_f->paths);
        QVERIFY(runTask(second.deviceId()) != id);
    }

    void storedDeviceIdIsUsedTrimmed()
    {
        // A stored id is used as it is apart from trimming; it is not checked against the UUID
        // pattern.
        m_f->bench.preferences.presetString(u"developer_computer_stable_device_id"_s,
                                            u"  kept-id \n"_s);
        QCOMPARE(runTask(m_f->service.deviceId()), u"kept-id"_s);
    }

    void registrationIsSentAndStored()
    {
        // Organisation id and display name are both trimmed, so the request goes to org-1's path
        // and names the computer Laptop.
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u" org-1 "_s, u"  Laptop  "_s));
        QCOMPARE(registration.id, u"c1"_s);
        QCOMPARE(registration.agentToken, kAgentToken);
        QCOMPARE(registration.publicHostname, u"c1.dev.example"_s);
        // The reply had an empty overviewUrl; the service fills it in from the public hostname as
        // an https address with a trailing slash.
        QCOMPARE(registration.overviewUrl, u"https://c1.dev.example/"_s);
        QCOMPARE(registration.randomHostname, u"rnd-c1"_s);

        QCOMPARE(m_f->registrations().size(), 1);
        const RecordedRequest request = m_f->registrations().first();
        QCOMPARE(request.header("Authorization"), "Bearer " + kBearer.toUtf8());
        const core::Json body = bodyOf(request);
        // The body carries the same id that deviceId returns, the trimmed name, the converted
        // version and the fixed platform's operating system.
        QCOMPARE(core::requireString(body, "deviceId"), runTask(m_f->service.deviceId()));
        QCOMPARE(core::requireString(body, "displayName"), u"Laptop"_s);
        QCOMPARE(core::requireString(body, "platformAppVersion"), u"2.4.1-77"_s);
        QCOMPARE(core::requireString(body, "operatingSystem"), u"windows"_s);

        // The token only in the credential store; the rest in the preferences.
        QCOMPARE(m_f->bench.credentials.entries().value(u"developer_computer_agent_token"_s),
                 kAgentToken);
        // Checks both the key and the whole serialised preferences, so the token cannot sit under
        // another key either.
        QVERIFY(!m_f->bench.preferences.contains(u"developer_computer_agent_token"_s));
        QVERIFY(!m_f->bench.preferences.toJson().contains(kAgentToken.toUtf8()));
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_id"_s), u"c1"_s);
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_public_hostname"_s),
                 u"c1.dev.example"_s);
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_overview_url"_s),
                 u"https://c1.dev.example/"_s);
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_random_hostname"_s),
                 u"rnd-c1"_s);
        // Reloading from storage yields an equal registration, token included.
        QCOMPARE(runTask(m_f->service.loadRegistration()), registration);
    }

    void registrationFallsBackToSelectionAndHostName()
    {
        m_f->platform.host = u"DEV-BOX"_s;
        // A whitespace-only organisation falls back to the selected org-1, and a missing display
        // name falls back to the platform host name.
        runTask(m_f->service.ensureRegistered(u"  "_s));
        const core::Json body = bodyOf(m_f->registrations().first());
        QCOMPARE(core::requireString(body, "displayName"), u"DEV-BOX"_s);
    }

    void registrationWithoutOrganisationFails()
    {
        // A whitespace-only selection counts as no organisation.
        m_f->selected = u" "_s;
        // Checked twice, once for the exception type and once for its message; neither attempt may
        // reach the server.
        QVERIFY_THROWS_EXCEPTION(core::StateError, runTask(m_f->service.ensureRegistered({})));
        try {
            runTask(m_f->service.ensureRegistered({}));
        } catch (const core::StateError &error) {
            QCOMPARE(error.message(), u"Keine Organisation ausgewählt."_s);
        }
        QCOMPARE(m_f->registrations().size(), 0);
    }

    void replyWithoutComputerLeavesNoUsableRegistration()
    {
        // The reply holds a token but no computer object.
        m_f->bench.backend.server()
            .route("POST", kRegisterPath)
            .clear()
            .reply(FixtureReply::json("{\"agentToken\":\"agent-only\"}"));
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        QCOMPARE(registration.id, QString());
        QCOMPARE(registration.agentToken, u"agent-only"_s);
        QCOMPARE(registration.overviewUrl, QString());
        QCOMPARE(m_f->bench.preferences.string(u"developer_computer_id"_s), QString());
        // No computer id is stored, so loading finds no registration even though the call returned
        // a token.
        QCOMPARE(runTask(m_f->service.loadRegistration()), std::nullopt);
    }

    void legacyAgentTokenMovesToTheCredentialStore()
    {
        // Presets data with the agent token still in preferences and an id padded with spaces,
        // which loading trims.
        m_f->bench.preferences.presetString(u"developer_computer_id"_s, u" c9 "_s);
        m_f->bench.preferences.presetString(u"developer_computer_agent_token"_s,
                                            u"old-agent-token"_s);
        m_f->bench.preferences.presetString(u"developer_computer_public_hostname"_s,
                                            u"c9.example"_s);
        // Loading moves the token into the credential store and deletes the preference entry. It
        // derives the overview address from the hostname and leaves a missing random hostname
        // empty.
        const std::optional<DeveloperComputerRegistration> loaded =
            runTask(m_f->service.loadRegistration());
        QVERIFY(loaded);
        QCOMPARE(loaded->id, u"c9"_s);
        QCOMPARE(loaded->agentToken, u"old-agent-token"_s);
        QCOMPARE(loaded->overviewUrl, u"https://c9.example/"_s);
        QCOMPARE(loaded->randomHostname, QString());
        QCOMPARE(m_f->bench.credentials.entries().value(u"developer_computer_agent_token"_s),
                 u"old-agent-token"_s);
        QVERIFY(!m_f->bench.preferences.contains(u"developer_computer_agent_token"_s));
    }

    void heartbeatCarriesTheAgentTokenInsteadOfABearer_data()
    {
        // A missing flag makes a presence beat without the remoteDevEnabled key; true and false
        // are sent as given.
        QTest::addColumn<std::optional<bool>>("flag");
        QTest::newRow("presence") << std::optional<bool>();
        QTest::newRow("remote development on") << std::optional<bool>(true);
        QTest::newRow("remote development off") << std::optional<bool>(false);
    }

    void heartbeatCarriesTheAgentTokenInsteadOfABearer()
    {
        QFETCH(std::optional<bool>, flag);
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        runTask(m_f->service.reportHeartbeat(registration, flag));

        QCOMPARE(m_f->heartbeats().size(), 1);
        const RecordedRequest heartbeat = m_f->heartbeats().first();
        QCOMPARE(heartbeat.method, "POST");
        // The agent endpoint is keyed by computer id. It authenticates by the agent token in the
        // body, not by a bearer header.
        QCOMPARE(heartbeat.path, u"/computer-agent/c1/heartbeat"_s);
        QVERIFY(!heartbeat.hasHeader("Authorization"));
        QCOMPARE(heartbeat.header("Content-Type"), "application/json");
        const core::Json body = bodyOf(heartbeat);
        QCOMPARE(core::requireString(body, "agentToken"), kAgentToken);
        QCOMPARE(core::requireString(body, "version"), u"2.4.1-77"_s);
        QCOMPARE(core::requireString(body, "operatingSystem"), u"windows"_s);
        // The key is present exactly when a flag was given.
        QCOMPARE(body.contains("remoteDevEnabled"), flag.has_value());
        QCOMPARE(flagOf(heartbeat), flag);
    }

    void heartbeatTimersFollowTheirStateMachine()
    {
        // Signing in registers, sends one beat at once and starts the presence timer.
        runTask(m_f->service.announceSignedIn(u"org-1"_s));
        QCOMPARE(m_f->heartbeats().size(), 1); // at once
        QVERIFY(m_f->service.isPresenceHeartbeat());

        // 29 seconds is one second short of the 30-second interval, so no beat yet.
        // processEventsFor gives an early tick the chance to show up.
        m_f->bench.clock.advance(29s);
        processEventsFor(20ms);
        QCOMPARE(m_f->heartbeats().size(), 1);
        // The 30th second fires the presence beat, which carries no flag.
        m_f->bench.clock.advance(1s);
        QTRY_COMPARE(m_f->heartbeats().size(), 2);
        QCOMPARE(flagOf(m_f->heartbeats().last()), std::nullopt);

        // Remote development replaces the presence heartbeat.
        const DeveloperComputerRegistration registration =
            *runTask(m_f->service.loadRegistration());
        // Starting the remote-development heartbeat swaps the presence timer for a flagged one.
        // Exactly one timer stays active, and it does not beat at once.
        m_f->service.startPeriodicHeartbeat(registration);
        QVERIFY(!m_f->service.isPresenceHeartbeat());
        QCOMPARE(m_f->bench.clock.activeTimerCount(), 1);
        m_f->bench.clock.advance(30s);
        QTRY_COMPARE(m_f->heartbeats().size(), 3);
        QCOMPARE(flagOf(m_f->heartbeats().last()), true);

        // ...and is never replaced by it: announcing beats once, the timer stays.
        m_f->service.startPresenceHeartbeat(registration);
        // Announcing again sends one unflagged beat but leaves the flagged timer as the only one.
        runTask(m_f->service.announceSignedIn(u"org-1"_s));
        QCOMPARE(m_f->heartbeats().size(), 4);
        QCOMPARE(flagOf(m_f->heartbeats().last()), std::nullopt);
        QVERIFY(!m_f->service.isPresenceHeartbeat());
        QCOMPARE(m_f->bench.clock.activeTimerCount(), 1);
        m_f->bench.clock.advance(30s);
        QTRY_COMPARE(m_f->heartbeats().size(), 5);
        QCOMPARE(flagOf(m_f->heartbeats().last()), true);

        // Stopping clears the timer. 120 seconds, four intervals, then pass without another
        // request.
        m_f->service.stopPeriodicHeartbeat();
        QVERIFY(!m_f->service.isHeartbeatRunning());
        QCOMPARE(m_f->bench.clock.activeTimerCount(), 0);
        m_f->bench.clock.advance(120s);
        processEventsFor(20ms);
        QCOMPARE(m_f->heartbeats().size(), 5);
    }

    void ticksDoNotWaitForEachOther()
    {
        // A heartbeat that never gets an answer does not hold back the next tick.
        m_f->bench.backend.server()
            .routePrefix("POST", u"/computer-agent/"_s)
            .clear()
            .reply(FixtureReply::noAnswer());
        // Every agent POST now hangs without a reply.
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        m_f->service.startPresenceHeartbeat(registration);
        // 90 seconds spans ticks at 30, 60 and 90 seconds; all three are sent although none was
        // answered.
        m_f->bench.clock.advance(90s);
        QTRY_COMPARE(m_f->heartbeats().size(), 3);
        // Stops the timer so no tick runs after the test body.
        m_f->service.stopPeriodicHeartbeat();
    }

    void switchingRemoteDevelopment_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void switchingRemoteDevelopment()
    {
        QFETCH(bool, enabled);
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        // Starts the presence heartbeat first, so the test sees which timer mode the switch leaves
        // behind.
        m_f->service.startPresenceHeartbeat(registration);

        // A nullopt organisation is enough here because the update succeeds and no re-registration
        // is needed.
        runTask(m_f->service.markRemoteDevEnabled(enabled, std::nullopt, registration));
        const QList<RecordedRequest> patches =
            m_f->bench.server().requests("PATCH", u"/my/computers/c1/update-computer"_s);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches.first().header("Authorization"), "Bearer " + kBearer.toUtf8());
        QCOMPARE(core::requireBool(bodyOf(patches.first()), "remoteDevEnabled"), enabled);
        // The switch sends the PATCH with the bearer, then one beat carrying the new flag.
        // Switching on leaves one flagged periodic timer, switching off stops all timers, and
        // neither returns to presence mode.
        QCOMPARE(m_f->heartbeats().size(), 1);
        QCOMPARE(flagOf(m_f->heartbeats().last()), enabled);
        QCOMPARE(m_f->service.isHeartbeatRunning(), enabled);
        QVERIFY(!m_f->service.isPresenceHeartbeat());
        QCOMPARE(m_f->bench.clock.activeTimerCount(), enabled ? 1 : 0);
    }

    void staleComputerIsRegisteredAgain_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        // Both a 404 status and a 400 whose message says the computer was not found count as a
        // stale computer.
        QTest::newRow("404") << 404 << QByteArray("{\"message\":\"Not Found\"}");
        QTest::newRow("message") << 400 << QByteArray("{\"message\":\"Computer nicht gefunden\"}");
    }

    void staleComputerIsRegisteredAgain()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        // The old computer's update fails with the row's status, and the register route answers
        // with computer c2 and a new agent token.
        m_f->bench.backend.server()
            .route("PATCH", u"/my/computers/c-old/update-computer"_s)
            .reply(FixtureReply::json(reply, status));
        m_f->bench.backend.server()
            .route("POST", kRegisterPath)
            .clear()
            .reply(FixtureReply::json(registerReply(u"c2"_s, u"agent-new"_s)));
        m_f->platform.host = u"DEV-BOX"_s;
        DeveloperComputerRegistration stale;
        stale.id = u"c-old"_s;
        stale.agentToken = u"agent-old"_s;

        // With the organisation passed in, the service registers again under the host name and
        // repeats the update for c2. It then sends one beat with the new token and stores c2.
        runTask(m_f->service.markRemoteDevEnabled(true, u"org-1"_s, stale));
        QCOMPARE(m_f->registrations().size(), 1);
        QCOMPARE(core::requireString(bodyOf(m_f->registrations().first()), "displayName"),
                 u"DEV-BOX"_s);
        QCOMPARE(m_f->bench.backend.server()
                     .requests("PATCH", u"/my/computers/c2/update-computer"_s)
                     .size(),
                 1);
        QCOMPARE(m_f->heartbeats().size(), 1);
        QCOMPARE(m_f->heartbeats().first().path, u"/computer-agent/c2/heartbeat"_s);
        QCOMPARE(core::requireString(bodyOf(m_f->heartbeats().first()), "agentToken"),
                 u"agent-new"_s);
        QCOMPARE(runTask(m_f->service.loadRegistration())->id, u"c2"_s);

        // The periodic heartbeat sends the new registration.
        m_f->bench.clock.advance(30s);
        // The periodic timer uses c2, not the stale registration that was passed to the call.
        QTRY_COMPARE(m_f->heartbeats().size(), 2);
        QCOMPARE(m_f->heartbeats().last().path, u"/computer-agent/c2/heartbeat"_s);
    }

    void staleComputerWithoutOrganisationFails()
    {
        // No organisation is passed and none is selected, so re-registration is impossible.
        m_f->selected.reset();
        m_f->bench.backend.server()
            .route("PATCH", u"/my/computers/c-old/update-computer"_s)
            .reply(FixtureReply::json("{}", 404));
        DeveloperComputerRegistration stale;
        stale.id = u"c-old"_s;
        stale.agentToken = u"agent-old"_s;
        std::optional<int> status;
        // The original 404 reaches the caller. Formatting it yields the stale-registration text
        // instead of the raw backend message.
        try {
            runTask(m_f->service.markRemoteDevEnabled(true, std::nullopt, stale));
        } catch (const BackendRequestException &error) {
            status = error.statusCode();
            QCOMPARE(
                DeveloperComputerService::formatRemoteDevBackendError(std::current_exception()),
                u"Die lokale Computer-Registrierung ist veraltet. Bitte Remote-Entwicklung "
                "erneut einrichten."_s);
        }
        // A set status also proves the exception was thrown. Nothing was registered, no beat was
        // sent and no timer was started.
        QCOMPARE(status, 404);
        QCOMPARE(m_f->registrations().size(), 0);
        QCOMPARE(m_f->heartbeats().size(), 0);
        QVERIFY(!m_f->service.isHeartbeatRunning());
    }

    void otherUpdateFailuresReachTheCaller()
    {
        // A 500 on the update does not count as a stale computer.
        m_f->bench.backend.server()
            .route("PATCH", u"/my/computers/c1/update-computer"_s)
            .reply(FixtureReply::json("{\"message\":\"Kaputt\"}", 500));
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        QVERIFY_THROWS_EXCEPTION(BackendRequestException, runTask(m_f->service.markRemoteDevEnabled(
                                                              true, {}, registration)));
        // Only the registration made above exists; the failure did not start a second one.
        QCOMPARE(m_f->registrations().size(), 1);
    }

    void remoteDevErrorTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        const QString stale = u"Die lokale Computer-Registrierung ist veraltet. Bitte "
                              "Remote-Entwicklung erneut einrichten."_s;
        QTest::newRow("404") << u"404"_s << stale;
        QTest::newRow("not found message") << u"message"_s << stale;
        QTest::newRow("other backend error") << u"500"_s << u"Server kaputt"_s;
        QTest::newRow("state error") << u"state"_s << u"Keine Organisation ausgewählt."_s;
    }

    void remoteDevErrorTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        // Builds one exception per row. A 404, or a message with the not-found wording, maps to
        // the stale text. Other backend errors keep their own message, and a StateError keeps its
        // text.
        std::exception_ptr error;
        if (kind == u"404"_s)
            error = std::make_exception_ptr(BackendRequestException(u"Not Found"_s, 404));
        else if (kind == u"message"_s)
            error = std::make_exception_ptr(
                BackendRequestException(u"Fehler: Computer nicht gefunden."_s, 400));
        else if (kind == u"500"_s)
            error = std::make_exception_ptr(BackendRequestException(u"Server kaputt"_s, 500));
        else
            error = std::make_exception_ptr(core::StateError(u"Keine Organisation ausgewählt."_s));
        QCOMPARE(DeveloperComputerService::formatRemoteDevBackendError(error), expected);
    }

    void configDirectoryIsInRoamingAppData_data()
    {
        QTest::addColumn<QString>("roaming");
        QTest::addColumn<QString>("expected");
        // The expected value uses the platform separator. The trailing-separator row shows an
        // existing separator is not doubled, and an unknown roaming folder yields an empty path.
        const QString sep = QDir::separator();
        QTest::newRow("plain") << u"/home/dev/.config"_s
                               << u"/home/dev/.config"_s + sep + u"olmuth"_s;
        QTest::newRow("trailing separator") << u"C:\\Users\\dev\\AppData\\Roaming\\"_s
                                            << u"C:\\Users\\dev\\AppData\\Roaming\\olmuth"_s;
        QTest::newRow("unknown folder") << QString() << QString();
    }

    void configDirectoryIsInRoamingAppData()
    {
        QFETCH(QString, roaming);
        QFETCH(QString, expected);
        m_f->paths.roaming = roaming;
        QCOMPARE(m_f->service.configDirectory(), expected);
    }

    void failedHeartbeatIsLoggedWithoutSecrets()
    {
        const DeveloperComputerRegistration registration =
            runTask(m_f->service.ensureRegistered(u"org-1"_s));
        // Binding port 0 picks a free port, and closing it at once leaves a port that refuses
        // connections, so the heartbeat fails at network level.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        m_f->baseUrl = u"http://127.0.0.1:%1"_s.arg(closed.serverPort());
        closed.close();

        QList<core::LogRecord> records;
        {
            // The subscription lives only in this block, so records holds exactly what
            // reportHeartbeat logged.
            const core::LogSubscription subscription = core::KxLogger::addListener(
                [&](const core::LogRecord &record) { records << record; });
            runTask(m_f->service.reportHeartbeat(registration, true)); // does not throw
        }
        // Expects exactly one error record carrying the exception. Neither its message nor the
        // described exception may contain either marker token.
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, core::LogLevel::Error);
        QCOMPARE(records.first().message, u"[DeveloperComputer] heartbeat failed"_s);
        QVERIFY(records.first().error);
        const core::ErrorDescription description = core::describeException(records.first().error);
        QCOMPARE(description.type, u"NetworkError"_s);
        for (const QString &secret : {kAgentToken, kBearer}) {
            QVERIFY(!records.first().message.contains(secret));
            QVERIFY2(!description.message.contains(secret), qPrintable(description.message));
        }
    }

    void backendErrorsDoNotRepeatTheAgentToken()
    {
        // A backend that echoes the bearer in its error.
        m_f->bench.backend.server()
            .route("POST", kRegisterPath)
            .clear()
            .reply(FixtureReply::json("{\"message\":\"token " + kBearer.toUtf8() + " rejected\"}",
                                      403));
        // Subscribed for the whole test, so log output from the failed registration is checked
        // too.
        QList<core::LogRecord> records;
        const core::LogSubscription subscription =
            core::KxLogger::addListener([&](const core::LogRecord &record) { records << record; });
        try {
            // announceSignedIn must register first. The 403 propagates, so no heartbeat is sent
            // and no timer is started.
            runTask(m_f->service.announceSignedIn(u"org-1"_s));
            QFAIL("registration should fail");
        } catch (const BackendRequestException &error) {
            QCOMPARE(error.statusCode(), 403);
            // The backend's message echoed the bearer, yet the exception text must not contain it.
            QVERIFY2(!error.message().contains(kBearer), qPrintable(error.message()));
        }
        QVERIFY(!m_f->service.isHeartbeatRunning());
        QCOMPARE(m_f->heartbeats().size(), 0);
        for (const core::LogRecord &record : records)
            QVERIFY(!record.message.contains(kBearer));
    }
};

QTEST_GUILESS_MAIN(TestDeveloperComputerService)
#include "tst_developer_computer_service.moc"
