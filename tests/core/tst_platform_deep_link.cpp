/*
 * Tests parsePlatformAppDeepLink on a table of link texts, and PlatformDeepLinkService driven by
 * FakeDeepLinkSource. initialize asks the source for its start link once and calls listen once,
 * even when run again or when startLink throws. Each later link the source emits is parsed; a
 * parsable one replaces the pending link and goes to the handler, and an unparsable one changes
 * nothing. consumePendingLink hands out the pending link and clears it, and a handler may call it
 * while being run. A throwing handler is passed to the uncaught error handler while the link still
 * becomes pending.
 */
#include "core/async/uncaught_errors.h"
#include "core/deep_links/platform_app_deep_link.h"
#include "core/deep_links/platform_deep_link_service.h"
#include "core/errors.h"
#include "core/platform/deep_link_source.h"
#include "support/coro_test.h"

#include <QTest>
#include <QUrl>

using namespace quorrel::core;
using quorrel::test::runTask;

// Lets the enum be stored in a QTest data column.
Q_DECLARE_METATYPE(quorrel::core::PlatformDeepLinkKind)

namespace {

// A source with a scripted start link; later links are emitted by the test.
class FakeDeepLinkSource final : public DeepLinkSource
{
public:
    // start scripts what startLink returns, startThrows makes it throw instead, and the two
    // counters let tests check how often each call was made.
    std::optional<QString> start;
    bool startThrows = false;
    int startCalls = 0;
    int listenCalls = 0;

    QCoro::Task<std::optional<QString>> startLink() override
    {
        ++startCalls;
        if (startThrows)
            throw StateError(QStringLiteral("no channel"));
        co_return std::optional<QString>(start); // a copy: QCoro moves from a co_returned lvalue
    }
    void listen() override { ++listenCalls; }
    // Tests read results right after deliver without running the event loop, so the service's
    // reaction has already happened when emit returns.
    void deliver(const QString &uri) { emit linkReceived(uri); }
};

// Maps a null column value to nullopt; the rows use a null QString for an absent optional field.
std::optional<QString> expected(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// Records every link the service hands over.
struct RecordingHandler
{
    QList<PlatformAppDeepLink> links;
    // The returned handler captures this, so the recorder must outlive the service's use of it;
    // each link is stored in arrival order.
    PlatformDeepLinkService::LinkHandler handler()
    {
        return [this](PlatformAppDeepLink link) -> QCoro::Task<> {
            links.append(std::move(link));
            co_return;
        };
    }
};

// Two link texts with different schemes, both accepted by the parser.
constexpr auto openWithCursor = "trelvix://open-with?projectId=p1&tool=cursor";
constexpr auto openProjectTwo = "olmuth://open-project?projectId=p2&organizationSlug=acme";

} // namespace

class PlatformDeepLinkTest : public QObject
{
    Q_OBJECT
private slots:
    void parsesLinks_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<PlatformDeepLinkKind>("kind");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("organizationSlug"); // null: none
        QTest::addColumn<QString>("tool");             // null: none
        QTest::addColumn<bool>("remote");

        const auto openProject = PlatformDeepLinkKind::openProject;
        const auto openWith = PlatformDeepLinkKind::openWith;
        const auto installTools = PlatformDeepLinkKind::installTools;
        const QString none;
        const auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

        row("install tools with organisation")
            << "olmuth://install-tools?projectId=p1&organizationSlug=acme" << true << installTools
            << "p1"
            << "acme" << none << false;
        // open-with needs a tool, and a tool of only blanks counts as missing.
        row("open-with without tool") << "trelvix://open-with?projectId=p1" << false << openWith
                                      << none << none << none << false;
        row("open-with with blank tool") << "trelvix://open-with?projectId=p1&tool=%20%20" << false
                                         << openWith << none << none << none << false;
        // remote is compared without regard to case, so "TRUE" counts as true.
        row("open-with with tool and remote TRUE")
            << "trelvix://open-with?projectId=p1&tool=cursor&remote=TRUE" << true << openWith
            << "p1" << none << "cursor" << true;
        // Both the action and the scheme are matched without regard to case.
        row("action in capitals") << "trelvix://OPEN-PROJECT?projectId=p1" << true << openProject
                                  << "p1" << none << none << false;
        row("scheme in capitals") << "TRELVIX://open-project?projectId=p1" << true << openProject
                                  << "p1" << none << none << false;
        row("project id of blanks") << "trelvix://open-project?projectId=%20%20%20" << false
                                    << openProject << none << none << none << false;
        // A plus sign decodes to a blank, so "+++" trims to an empty project id and is rejected
        // like blanks.
        row("project id of plus signs") << "trelvix://open-project?projectId=+++" << false
                                        << openProject << none << none << none << false;
        row("project id missing") << "trelvix://open-project?organizationSlug=acme" << false
                                  << openProject << none << none << none << false;
        row("no query at all") << "trelvix://open-project" << false << openProject << none << none
                               << none << false;
        // Parameter names are case sensitive, so "projectid" does not supply projectId.
        row("parameter names are exact") << "trelvix://open-project?projectid=p1" << false
                                         << openProject << none << none << none << false;
        row("other scheme") << "https://open-project?projectId=p1" << false << openProject << none
                            << none << none << false;
        row("other action") << "trelvix://settings?projectId=p1" << false << openProject << none
                            << none << none << false;
        // Without a host the action is read from the path, with surrounding slashes dropped and
        // case ignored.
        row("action in the path") << "trelvix:open-project?projectId=p1" << true << openProject
                                  << "p1" << none << none << false;
        row("action in a path with slashes") << "olmuth:///Install-Tools/?projectId=p1" << true
                                             << installTools << "p1" << none << none << false;
        // When both host and path hold an action, the host decides the kind.
        row("host wins over path") << "trelvix://open-project/open-with?projectId=p1" << true
                                   << openProject << "p1" << none << none << false;
        // Values are decoded, then trimmed: "%20p%201%20" gives "p 1" and "VS+Code" gives "VS
        // Code".
        row("values trimmed and decoded")
            << "trelvix://open-with?projectId=%20p%201%20&organizationSlug=+acme+&tool=VS+Code"
            << true << openWith << "p 1"
            << "acme"
            << "VS Code" << false;
        // A slug that trims to empty and an empty tool both come out as nullopt.
        row("blank slug counts as absent")
            << "trelvix://install-tools?projectId=p1&organizationSlug=%20&tool=" << true
            << installTools << "p1" << none << none << false;
        // An escaped slash is decoded into the value rather than splitting the path.
        row("escaped slash in a value") << "olmuth://open-project?projectId=group%2Fp1" << true
                                        << openProject << "group/p1" << none << none << false;
        row("tool on another kind is kept")
            << "trelvix://open-project?projectId=p1&tool=idea" << true << openProject << "p1"
            << none << "idea" << false;
        // remote is true only for "1" or "true" in any case after trimming; "yes" and "0" give
        // false.
        row("remote 1") << "trelvix://open-project?projectId=p1&remote=1" << true << openProject
                        << "p1" << none << none << true;
        row("remote padded True") << "trelvix://open-project?projectId=p1&remote=%20True%20" << true
                                  << openProject << "p1" << none << none << true;
        row("remote yes is false") << "trelvix://open-project?projectId=p1&remote=yes" << true
                                   << openProject << "p1" << none << none << false;
        row("remote 0 is false") << "trelvix://open-project?projectId=p1&remote=0" << true
                                 << openProject << "p1" << none << none << false;
        // Text without a scheme, including empty text, is rejected.
        row("empty text") << "" << false << openProject << none << none << none << false;
        row("not a link") << "open-project?projectId=p1" << false << openProject << none << none
                          << none << false;
    }

    void parsesLinks()
    {
        QFETCH(QString, uri);
        QFETCH(bool, parses);
        const std::optional<PlatformAppDeepLink> link = parsePlatformAppDeepLink(QUrl(uri));
        QCOMPARE(link.has_value(), parses);
        // Rejected rows carry placeholder values in the other columns, which are never read.
        if (!parses)
            return;
        QFETCH(PlatformDeepLinkKind, kind);
        QFETCH(QString, projectId);
        QFETCH(QString, organizationSlug);
        QFETCH(QString, tool);
        QFETCH(bool, remote);
        QCOMPARE(link->kind, kind);
        QCOMPARE(link->projectId, projectId);
        QCOMPARE(link->organizationSlug, expected(organizationSlug));
        QCOMPARE(link->tool, expected(tool));
        QCOMPARE(link->remote, remote);
    }

    void startLinkWaitsAsPending()
    {
        FakeDeepLinkSource source;
        source.start = QString::fromLatin1(openWithCursor);
        PlatformDeepLinkService service(source);
        // initialize resolves to a true value here and also when there is no start link or
        // startLink throws.
        QVERIFY(runTask(service.initialize()));

        QCOMPARE(source.startCalls, 1);
        // With no handler set, the start link is simply kept as the pending link.
        QVERIFY(service.pendingLink());
        QCOMPARE(service.pendingLink()->kind, PlatformDeepLinkKind::openWith);
        QCOMPARE(service.pendingLink()->tool, std::optional<QString>(QStringLiteral("cursor")));
    }

    void newerLinkReplacesOlderAndReachesHandler()
    {
        FakeDeepLinkSource source;
        source.start = QString::fromLatin1(openWithCursor);
        PlatformDeepLinkService service(source);
        RecordingHandler recorder;
        service.setLinkHandler(recorder.handler());
        QVERIFY(runTask(service.initialize()));
        // A handler set before initialize receives the start link as well.
        QCOMPARE(recorder.links.size(), 1);

        source.deliver(QString::fromLatin1(openProjectTwo));
        QCOMPARE(recorder.links.size(), 2);
        QCOMPARE(recorder.links.at(1).projectId, QStringLiteral("p2"));
        // The newer link replaces the older one as pending.
        QCOMPARE(service.pendingLink()->projectId, QStringLiteral("p2"));
        QCOMPARE(service.pendingLink()->organizationSlug,
                 std::optional<QString>(QStringLiteral("acme")));
    }

    void unparsableLinkLeavesEverythingAlone()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        RecordingHandler recorder;
        service.setLinkHandler(recorder.handler());
        QVERIFY(runTask(service.initialize()));
        source.deliver(QString::fromLatin1(openProjectTwo));

        // An unknown action and a non-link text are both ignored: the handler is not called and p2
        // stays pending.
        source.deliver(QStringLiteral("trelvix://settings?projectId=p3"));
        source.deliver(QStringLiteral("mailto:someone@example.test"));
        QCOMPARE(recorder.links.size(), 1);
        QCOMPARE(service.pendingLink()->projectId, QStringLiteral("p2"));
    }

    void consumeReturnsThePendingLinkOnce()
    {
        FakeDeepLinkSource source;
        source.start = QString::fromLatin1(openProjectTwo);
        PlatformDeepLinkService service(source);
        QVERIFY(runTask(service.initialize()));

        const std::optional<PlatformAppDeepLink> consumed = service.consumePendingLink();
        QVERIFY(consumed);
        QCOMPARE(consumed->projectId, QStringLiteral("p2"));
        QVERIFY(!service.pendingLink());
        QVERIFY(!service.consumePendingLink());

        // After consuming, a newly delivered link becomes pending again.
        source.deliver(QString::fromLatin1(openWithCursor));
        QCOMPARE(service.consumePendingLink()->projectId, QStringLiteral("p1"));
    }

    void handlerMayConsumeWhileCalled()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        std::optional<PlatformAppDeepLink> taken;
        service.setLinkHandler([&](PlatformAppDeepLink) -> QCoro::Task<> {
            // The pending link is already set when the handler runs, so consuming here takes it
            // and leaves nothing pending.
            taken = service.consumePendingLink();
            co_return;
        });
        QVERIFY(runTask(service.initialize()));
        source.deliver(QString::fromLatin1(openWithCursor));
        QVERIFY(taken);
        QCOMPARE(taken->projectId, QStringLiteral("p1"));
        QVERIFY(!service.pendingLink());
    }

    void withoutStartLinkNothingIsPending()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        RecordingHandler recorder;
        service.setLinkHandler(recorder.handler());
        QVERIFY(runTask(service.initialize()));
        QVERIFY(!service.pendingLink());
        QVERIFY(recorder.links.isEmpty());
        // listen is called even when the source had no start link.
        QCOMPARE(source.listenCalls, 1);
    }

    void subscribesOnlyOnce()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        RecordingHandler recorder;
        service.setLinkHandler(recorder.handler());
        QVERIFY(runTask(service.initialize()));
        // A second initialize does not subscribe again, so one delivery means one handler call.
        QVERIFY(runTask(service.initialize()));
        QCOMPARE(source.listenCalls, 1);

        source.deliver(QString::fromLatin1(openWithCursor));
        QCOMPARE(recorder.links.size(), 1); // one subscription, one call
    }

    void laterLinksNeedInitialize()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        // Before initialize there is no subscription, so emitted links are lost.
        source.deliver(QString::fromLatin1(openWithCursor));
        QVERIFY(!service.pendingLink());
        QCOMPARE(source.listenCalls, 0);
    }

    void failingStartLinkStillSubscribes()
    {
        FakeDeepLinkSource source;
        // A throwing startLink still leads to listen, so later links are received.
        source.startThrows = true;
        PlatformDeepLinkService service(source);
        QVERIFY(runTask(service.initialize()));
        QCOMPARE(source.listenCalls, 1);
        source.deliver(QString::fromLatin1(openWithCursor));
        QVERIFY(service.pendingLink());
    }

    void failingHandlerIsReportedAndLinkStaysPending()
    {
        QList<QString> reported;
        // Swaps in a handler that records each message; the previous one is restored after the
        // deliveries so other tests are unaffected.
        const UncaughtErrorHandler previous =
            setUncaughtErrorHandler([&reported](std::exception_ptr error) {
                reported.append(describeException(error).message);
                return true;
            });
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        service.setLinkHandler([](PlatformAppDeepLink) -> QCoro::Task<> {
            // The unreachable co_return makes the lambda a coroutine, so the throw happens inside
            // the task the service runs.
            throw StateError(QStringLiteral("window gone"));
            co_return;
        });
        QVERIFY(runTask(service.initialize()));
        source.deliver(QString::fromLatin1(openWithCursor));
        source.deliver(QString::fromLatin1(openProjectTwo));
        setUncaughtErrorHandler(previous);

        // Each of the two deliveries reports its own failure.
        QCOMPARE(reported,
                 QList<QString>({QStringLiteral("window gone"), QStringLiteral("window gone")}));
        // Despite the failing handler, the latest link is still pending.
        QCOMPARE(service.pendingLink()->projectId, QStringLiteral("p2"));
    }

    void clearedHandlerIsNotCalled()
    {
        FakeDeepLinkSource source;
        PlatformDeepLinkService service(source);
        RecordingHandler recorder;
        service.setLinkHandler(recorder.handler());
        QVERIFY(service.hasLinkHandler());
        // An empty function clears the handler; links then only become pending.
        service.setLinkHandler({});
        QVERIFY(!service.hasLinkHandler());
        QVERIFY(runTask(service.initialize()));
        source.deliver(QString::fromLatin1(openWithCursor));
        QVERIFY(recorder.links.isEmpty());
        QVERIFY(service.pendingLink());
    }
};

QTEST_GUILESS_MAIN(PlatformDeepLinkTest)
#include "tst_platform_deep_link.moc"
