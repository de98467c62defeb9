/*
 * Tests EngineChannel and PluginUrlOpener over a started fake application and its engine. init
 * installs a URL-open hook that records each URL in m_opened instead of opening it, then starts
 * the fake app. Each test attaches a callback to the plug-in side's messenger, which pluginSide
 * looks up through the live controller. It sends through an EngineChannel on the application's
 * messenger, answers with respondBytes or FixedAnswer, and drives the returned QCoro task with
 * runTask. Failed waits come back as quorrel::core::Error, checked by type name and exact message;
 * cleanup ends the engine, then removes the hook.
 */
#include "engine_test_support.h"

#include "app/engine/engine_channel.h"
#include "app/engine/plugin_url_opener.h"
#include "core/errors.h"
#include "support/coro_test.h"
#include "url_open_plugin.h"
#include "url_open_plugin_internal.h"

#include <QTest>

using namespace quorrel::test;
using quorrel::app::EngineChannel;
using quorrel::app::PluginUrlOpener;

namespace {

// A plug-in side callback that answers every message with a fixed reply.
struct FixedAnswer
{
    // Sent back unchanged for every message; a default-constructed FixedAnswer replies with empty
    // bytes.
    QByteArray reply;
    // Counts callback runs, so a test can tell that a send has not been delivered yet (0) or was
    // delivered exactly once (1).
    int asked = 0;

    // Matches the messenger callback shape and ignores the message bytes; self is the FixedAnswer
    // given at registration. It responds inside the delivery itself, so the answer is as quick as
    // the plug-in side can give.
    static void answer(QeMessenger *messenger, const uint8_t *, size_t, QeResponseHandle *response,
                       void *self)
    {
        // The object must outlive its registration, since only the raw pointer is kept.
        auto *answer = static_cast<FixedAnswer *>(self);
        ++answer->asked;
        respondBytes(messenger, response, answer->reply);
    }
};

} // namespace

// The application's end of the channels, over a real engine and the real URL plug-in.
class EngineChannelTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sendResumesWithTheReply();
    void sendNeverFinishesInsideTheCall();
    void unheardChannelGivesAnEmptyReply();
    void withoutEngineEveryReplyIsEmpty();
    void waitWithoutAnAnswerFails_data();
    void waitWithoutAnAnswerFails();
    void waitOutlivesItsChannel();

    void urlOpenerThroughThePlugin_data();
    void urlOpenerThroughThePlugin();
    void urlOpenerWithoutThePluginIsFalse();
    void urlOpenerReadsOnlyAProperAnswer_data();
    void urlOpenerReadsOnlyAProperAnswer();

private:
    QeMessenger *pluginSide() const;

    ControllerPtr m_controller;
    QList<QUrl> m_opened;
};

void EngineChannelTest::init()
{
    // Cleared so each data row starts with no recorded URLs.
    m_opened.clear();
    // The hook returns true for every URL, so a false from the opener comes from the checks before
    // it, not from the hook.
    quorrel::engine::url_open::setOpener([this](const QUrl &url) {
        m_opened.append(url);
        return true;
    });
    m_controller = startFakeApp();
    QVERIFY(m_controller);
}

// The controller is reset first, which ends the engine; the hook is then replaced with an empty
// function.
void EngineChannelTest::cleanup()
{
    m_controller.reset();
    quorrel::engine::url_open::setOpener({});
}

QeMessenger *EngineChannelTest::pluginSide() const
{
    // Walks controller to engine to the registrar named "test_plugin" to its messenger on each
    // call, so it is usable only while m_controller is set.
    return qe_plugin_registrar_get_messenger(qe_engine_get_plugin_registrar(
        qe_view_controller_get_engine(m_controller.get()), "test_plugin"));
}

void EngineChannelTest::sendResumesWithTheReply()
{
    Inbox inbox;
    qe_messenger_set_callback(pluginSide(), "test/ask", &Inbox::receive, &inbox);
    const EngineChannel channel(fakeAppState()->messenger);
    // The 9 bytes include a trailing NUL, so the length comes from the QByteArray rather than a C
    // string.
    auto task = channel.send(QStringLiteral("test/ask"), QByteArray("question\0", 9));
    // QTRY_COMPARE spins the event loop until the plug-in side has the message, as delivery does
    // not happen inside send.
    QTRY_COMPARE(inbox.messages.size(), 1);
    QCOMPARE(inbox.messages[0].bytes, QByteArray("question\0", 9));
    respondBytes(pluginSide(), inbox.messages[0].response, "answer");
    // runTask runs the loop until the task ends and hands back its value.
    QCOMPARE(runTask(std::move(task)), QByteArray("answer"));
}

void EngineChannelTest::sendNeverFinishesInsideTheCall()
{
    FixedAnswer answer{"at once"};
    qe_messenger_set_callback(pluginSide(), "test/quick", &FixedAnswer::answer, &answer);
    const EngineChannel channel(fakeAppState()->messenger);
    bool finished = false;
    // A coroutine around send, so the test can see whether the code after co_await runs before the
    // caller regains control.
    const auto body = [&]() -> QCoro::Task<QByteArray> {
        const QString name = QStringLiteral("test/quick");
        QByteArray reply = co_await channel.send(name, "hi");
        finished = true;
        co_return reply;
    };
    // body() runs up to its first suspension and returns the pending task.
    auto task = body();
    // finished is still false and asked still 0: the message was neither delivered nor answered
    // during the call, even though FixedAnswer replies at once.
    QVERIFY(!finished);
    QCOMPARE(answer.asked, 0);
    // One loop run both delivers the message and resumes the coroutine with the reply.
    QCOMPARE(runTask(std::move(task)), QByteArray("at once"));
    QVERIFY(finished);
    QCOMPARE(answer.asked, 1);
}

void EngineChannelTest::unheardChannelGivesAnEmptyReply()
{
    const EngineChannel channel(fakeAppState()->messenger);
    // No callback is set on this channel, and the messenger answers such a send with empty bytes,
    // so send yields an empty QByteArray rather than an error.
    QCOMPARE(runTask(channel.send(QStringLiteral("test/nobody"), "hello?")), QByteArray());
}

void EngineChannelTest::withoutEngineEveryReplyIsEmpty()
{
    const EngineChannel channel(nullptr);
    // With a null messenger, send still finishes, with empty bytes, for any channel.
    QCOMPARE(runTask(channel.send(QStringLiteral("quorrel/url_open"), "{}")), QByteArray());
}

void EngineChannelTest::waitWithoutAnAnswerFails_data()
{
    // The Inbox on test/slow never answers on its own, so each row ends the wait another way: by
    // ending the engine or by the channel's time limit. The 50 in the second message is the limit
    // passed in that row.
    QTest::addColumn<bool>("engineEnds");
    QTest::addColumn<QString>("errorType");
    QTest::addColumn<QString>("errorText");
    QTest::newRow("engine ends first")
        << true << QStringLiteral("StateError")
        << QStringLiteral("The engine ended before the answer on test/slow came.");
    QTest::newRow("limit passes first") << false << QStringLiteral("TimeoutError")
                                        << QStringLiteral("No answer on test/slow within 50 ms.");
}

void EngineChannelTest::waitWithoutAnAnswerFails()
{
    QFETCH(bool, engineEnds);
    QFETCH(QString, errorType);
    QFETCH(QString, errorText);
    Inbox inbox;
    qe_messenger_set_callback(pluginSide(), "test/slow", &Inbox::receive, &inbox);
    // Long enough that the engine's end always comes first in that row.
    const EngineChannel channel(fakeAppState()->messenger,
                                engineEnds ? std::chrono::milliseconds(std::chrono::minutes(5))
                                           : std::chrono::milliseconds(50));
    auto task = channel.send(QStringLiteral("test/slow"), "question");
    QTRY_COMPARE(inbox.messages.size(), 1);
    // Still pending after delivery, before the end or the timeout.
    QVERIFY(!task.isReady());
    if (engineEnds)
        m_controller.reset();
    try {
        // runTask rethrows the error the task ends with; getting past it means a reply came.
        runTask(std::move(task));
        QFAIL("the wait ended with a reply");
    } catch (const quorrel::core::Error &error) {
        QCOMPARE(error.typeName(), errorType);
        QCOMPARE(error.message(), errorText);
    }
    if (!engineEnds) {
        // The plug-in's late answer finds nobody waiting and changes nothing.
        respondBytes(pluginSide(), inbox.messages[0].response, "too late");
        // Runs the loop long enough for the late response to be handled.
        processEventsFor(std::chrono::milliseconds(20));
    }
}

void EngineChannelTest::waitOutlivesItsChannel()
{
    Inbox inbox;
    qe_messenger_set_callback(pluginSide(), "test/ask", &Inbox::receive, &inbox);
    // Held in a unique_ptr so the channel can be destroyed while its send is still pending.
    auto channel = std::make_unique<EngineChannel>(fakeAppState()->messenger);
    auto task = channel->send(QStringLiteral("test/ask"), "question");
    QTRY_COMPARE(inbox.messages.size(), 1);
    // The channel is gone before the plug-in answers; the task still resumes with the reply, so a
    // pending send does not depend on the EngineChannel object.
    channel.reset();
    respondBytes(pluginSide(), inbox.messages[0].response, "answer");
    QCOMPARE(runTask(std::move(task)), QByteArray("answer"));
}

void EngineChannelTest::urlOpenerThroughThePlugin_data()
{
    // Only the http and https rows reach the hook; the file URL, the custom scheme and an empty
    // QUrl are refused, and m_opened stays empty for them.
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << QUrl(QStringLiteral("https://app.example.test/org?tab=projects"))
                           << true;
    QTest::newRow("http") << QUrl(QStringLiteral("http://127.0.0.1:49152/callback?code=a%20b"))
                          << true;
    QTest::newRow("file") << QUrl(QStringLiteral("file:///home/user/.ssh/id_rsa")) << false;
    QTest::newRow("custom scheme") << QUrl(QStringLiteral("vscode://file/home")) << false;
    QTest::newRow("invalid") << QUrl() << false;
}

void EngineChannelTest::urlOpenerThroughThePlugin()
{
    QFETCH(QUrl, url);
    QFETCH(bool, opened);
    // Registers the real URL plug-in with this engine under "url_open_plugin", so its handler
    // answers the opener's channel.
    UrlOpenPluginRegisterWithRegistrar(qe_engine_get_plugin_registrar(
        qe_view_controller_get_engine(m_controller.get()), "url_open_plugin"));
    // The opener shares ownership of the channel through a shared_ptr.
    PluginUrlOpener opener(std::make_shared<EngineChannel>(fakeAppState()->messenger));
    QCOMPARE(runTask(opener.openUrl(url)), opened);
    if (opened)
        QCOMPARE(m_opened, QList<QUrl>{url});
    else
        QVERIFY(m_opened.isEmpty());
}

void EngineChannelTest::urlOpenerWithoutThePluginIsFalse()
{
    // The engine runs but no URL plug-in is registered, so the reply is empty and openUrl gives
    // false.
    PluginUrlOpener opener(std::make_shared<EngineChannel>(fakeAppState()->messenger));
    QCOMPARE(runTask(opener.openUrl(QUrl(QStringLiteral("https://example.test/")))), false);
    // A null messenger gives an empty reply too, and so false.
    PluginUrlOpener withoutEngine(std::make_shared<EngineChannel>(nullptr));
    QCOMPARE(runTask(withoutEngine.openUrl(QUrl(QStringLiteral("https://example.test/")))), false);
    QVERIFY(m_opened.isEmpty());
}

void EngineChannelTest::urlOpenerReadsOnlyAProperAnswer_data()
{
    // openUrl gives true only for a JSON object whose "opened" member is the JSON boolean true; a
    // string, a number, another key, an array, empty bytes or non-JSON all give false.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("opened");
    QTest::newRow("opened") << QByteArray("{\"opened\":true}") << true;
    QTest::newRow("refused") << QByteArray("{\"opened\":false}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not JSON") << QByteArray("yes") << false;
    QTest::newRow("string instead of bool") << QByteArray("{\"opened\":\"true\"}") << false;
    QTest::newRow("number instead of bool") << QByteArray("{\"opened\":1}") << false;
    QTest::newRow("other key") << QByteArray("{\"ok\":true}") << false;
    QTest::newRow("array") << QByteArray("[true]") << false;
}

void EngineChannelTest::urlOpenerReadsOnlyAProperAnswer()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, opened);
    FixedAnswer answer{reply};
    // FixedAnswer is registered on the URL plug-in's own channel, so the opener parses exactly the
    // row's reply.
    qe_messenger_set_callback(pluginSide(), URL_OPEN_PLUGIN_CHANNEL, &FixedAnswer::answer, &answer);
    PluginUrlOpener opener(std::make_shared<EngineChannel>(fakeAppState()->messenger));
    QCOMPARE(runTask(opener.openUrl(QUrl(QStringLiteral("https://example.test/")))), opened);
    // Each openUrl sends one message, whatever the reply turns out to be.
    QCOMPARE(answer.asked, 1);
}

QTEST_MAIN(EngineChannelTest)
#include "tst_engine_channel.moc"
