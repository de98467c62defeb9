/*
 * Tests the messenger C API between the fake application's side and the plug-in side of one
 * engine. init starts the fake app and fetches both messengers; side maps a row's name to one of
 * them. Each test sets an Inbox callback on a channel of one side and sends with sendBytes from
 * the other. It answers through the response handle the Inbox recorded and collects replies and
 * end notices in Replies. QTRY macros and processEventsFor run the event loop, because delivery
 * and replies both arrive later, and cleanup ends the engine by resetting the controller.
 */
#include "engine_test_support.h"

#include "support/coro_test.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace quorrel::test;

// The channels between the application side and the plug-in side of one real engine.
class MessengerTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deliveryAndReplyAreLater_data();
    void deliveryAndReplyAreLater();
    void messageIsCopiedAtSend();
    void channelWithoutCallbackAnswersEmpty_data();
    void channelWithoutCallbackAnswersEmpty();
    void aSideNeverHearsItself();
    void channelsAreSeparate();
    void messagesKeepTheirOrder();
    void answerMayComeLater();
    void oneResponsePerMessage();
    void emptyResponseIsAllowed();
    void messageWithoutReplyCallbackStillReachesTheOtherSide();
    void applicationAnswersItsChannel();
    void badArgumentsAreRefused();
    void nothingArrivesAfterTheEngineEnded();
    void aWaitingSenderHearsTheEndOnce_data();
    void aWaitingSenderHearsTheEndOnce();

private:
    QeMessenger *side(const QString &name) const
    {
        // Any name other than "app" maps to the plug-in side.
        return name == QLatin1String("app") ? m_app : m_plugins;
    }

    ControllerPtr m_controller;
    QeMessenger *m_app = nullptr;
    QeMessenger *m_plugins = nullptr;
};

void MessengerTest::init()
{
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    m_app = fakeAppState()->messenger;
    m_plugins = qe_plugin_registrar_get_messenger(qe_engine_get_plugin_registrar(
        qe_view_controller_get_engine(m_controller.get()), "test_plugin"));
    // The two sides must be distinct messengers, or the direction tests would prove nothing.
    QVERIFY(m_app && m_plugins && m_app != m_plugins);
}

void MessengerTest::cleanup()
{
    m_controller.reset();
}

void MessengerTest::deliveryAndReplyAreLater_data()
{
    // Both directions run the same test.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::newRow("application to plug-in") << QStringLiteral("app") << QStringLiteral("plugin");
    QTest::newRow("plug-in to application") << QStringLiteral("plugin") << QStringLiteral("app");
}

void MessengerTest::deliveryAndReplyAreLater()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(side(to), "test/channel", &Inbox::receive, &inbox);

    // 14 bytes with an embedded NUL, so the messenger must keep the given length rather than stop
    // at the NUL.
    const QByteArray message("binary\0message", 14);
    QVERIFY(sendBytes(side(from), "test/channel", message, &replies));
    // Nothing is delivered inside the send call.
    QVERIFY(inbox.messages.isEmpty());

    QTRY_COMPARE(inbox.messages.size(), 1);
    QCOMPARE(inbox.messages[0].bytes, message);
    // The callback is handed the receiving side's messenger.
    QCOMPARE(inbox.messages[0].messenger, side(to));
    QVERIFY(replies.replies.isEmpty());

    respondBytes(side(to), inbox.messages[0].response, QByteArray("answer\0!", 8));
    // The reply is not delivered inside respondBytes either; QTRY then waits for it.
    QVERIFY(replies.replies.isEmpty());
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray("answer\0!", 8));
}

void MessengerTest::messageIsCopiedAtSend()
{
    Inbox inbox;
    qe_messenger_set_callback(m_plugins, "test/copy", &Inbox::receive, &inbox);
    QByteArray buffer("original");
    QVERIFY(sendBytes(m_app, "test/copy", buffer, nullptr));
    // Changed after sending but before delivery; the original bytes still arrive, so the message
    // is copied when sent.
    buffer.replace(0, 8, "changed!");
    QTRY_COMPARE(inbox.messages.size(), 1);
    QCOMPARE(inbox.messages[0].bytes, QByteArray("original"));
    // Every delivered message is answered, even with empty bytes.
    respondBytes(m_plugins, inbox.messages[0].response, {});
}

void MessengerTest::channelWithoutCallbackAnswersEmpty_data()
{
    QTest::addColumn<bool>("setThenRemoved");
    QTest::newRow("never set") << false;
    QTest::newRow("removed with a null callback") << true;
}

void MessengerTest::channelWithoutCallbackAnswersEmpty()
{
    QFETCH(bool, setThenRemoved);
    Inbox inbox;
    if (setThenRemoved) {
        qe_messenger_set_callback(m_plugins, "test/nobody", &Inbox::receive, &inbox);
        // A null callback removes the one set just before.
        qe_messenger_set_callback(m_plugins, "test/nobody", nullptr, nullptr);
    }
    Replies replies;
    QVERIFY(sendBytes(m_app, "test/nobody", "anyone?", &replies));
    QVERIFY(replies.replies.isEmpty());
    // With no callback, the messenger itself answers once with empty bytes.
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray());
    // Waiting 30 ms more shows that no second reply follows.
    processEventsFor(std::chrono::milliseconds(30));
    QCOMPARE(replies.replies.size(), 1);
    QVERIFY(inbox.messages.isEmpty());
}

void MessengerTest::aSideNeverHearsItself()
{
    Inbox own;
    // The callback is on the sender's own messenger; the send goes only to the other side, which
    // has none, so the reply is empty.
    qe_messenger_set_callback(m_app, "test/echo", &Inbox::receive, &own);
    Replies replies;
    QVERIFY(sendBytes(m_app, "test/echo", "hello", &replies));
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray());
    QVERIFY(own.messages.isEmpty());
}

void MessengerTest::channelsAreSeparate()
{
    Inbox first;
    Inbox second;
    qe_messenger_set_callback(m_plugins, "test/first", &Inbox::receive, &first);
    qe_messenger_set_callback(m_plugins, "test/second", &Inbox::receive, &second);
    QVERIFY(sendBytes(m_app, "test/first", "one", nullptr));
    QVERIFY(sendBytes(m_app, "test/second", "two", nullptr));
    QVERIFY(sendBytes(m_app, "test/first", "three", nullptr));
    // Waits for all three, then checks that each channel got only its own messages, in the order
    // sent.
    QTRY_COMPARE(first.messages.size() + second.messages.size(), 3);
    QCOMPARE(first.messages.size(), 2);
    QCOMPARE(first.messages[0].bytes, QByteArray("one"));
    QCOMPARE(first.messages[1].bytes, QByteArray("three"));
    QCOMPARE(second.messages[0].bytes, QByteArray("two"));
    // Each delivered message is answered.
    for (const auto &message : std::as_const(first.messages))
        respondBytes(m_plugins, message.response, {});
    respondBytes(m_plugins, second.messages[0].response, {});
}

void MessengerTest::messagesKeepTheirOrder()
{
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/order", &Inbox::receive, &inbox);
    for (int i = 0; i < 5; ++i)
        QVERIFY(sendBytes(m_app, "test/order", QByteArray::number(i), &replies));
    QTRY_COMPARE(inbox.messages.size(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(inbox.messages[i].bytes, QByteArray::number(i));
    // Answered in reverse; each reply still belongs to its own message.
    for (int i = 4; i >= 0; --i)
        respondBytes(m_plugins, inbox.messages[i].response, "re:" + QByteArray::number(i));
    QTRY_COMPARE(replies.replies.size(), 5);
    QCOMPARE(replies.replies, (QList<QByteArray>{"re:4", "re:3", "re:2", "re:1", "re:0"}));
}

void MessengerTest::answerMayComeLater()
{
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/slow", &Inbox::receive, &inbox);
    QVERIFY(sendBytes(m_app, "test/slow", "question", &replies));
    QTRY_COMPARE(inbox.messages.size(), 1);
    // 30 ms with no response and no reply: the messenger does not answer for a callback that has
    // not responded.
    processEventsFor(std::chrono::milliseconds(30));
    QVERIFY(replies.replies.isEmpty());
    // A copy of the message keeps its response handle for the timer lambda, which answers 10 ms
    // later.
    const Inbox::Message message = inbox.messages[0];
    QTimer::singleShot(
        10, this, [this, message] { respondBytes(m_plugins, message.response, "late answer"); });
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray("late answer"));
}

void MessengerTest::oneResponsePerMessage()
{
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/twice", &Inbox::receive, &inbox);
    QVERIFY(sendBytes(m_app, "test/twice", "question", &replies));
    QTRY_COMPARE(inbox.messages.size(), 1);
    respondBytes(m_plugins, inbox.messages[0].response, "first");
    // The second response on the same handle is dropped with a warning; the expectation is set
    // before that call.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                           "^qengine: ignored a response to a message that has "
                                           "no answer outstanding")));
    respondBytes(m_plugins, inbox.messages[0].response, "second");
    QTRY_COMPARE(replies.replies.size(), 1);
    processEventsFor(std::chrono::milliseconds(30));
    QCOMPARE(replies.replies, QList<QByteArray>{"first"});
}

void MessengerTest::emptyResponseIsAllowed()
{
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/empty", &Inbox::receive, &inbox);
    QVERIFY(sendBytes(m_app, "test/empty", "question", &replies));
    QTRY_COMPARE(inbox.messages.size(), 1);
    // Null data with length 0 is accepted and gives an empty reply.
    qe_messenger_send_response(m_plugins, inbox.messages[0].response, nullptr, 0);
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray());
}

void MessengerTest::messageWithoutReplyCallbackStillReachesTheOtherSide()
{
    Inbox inbox;
    qe_messenger_set_callback(m_app, "test/notify", &Inbox::receive, &inbox);
    // A null reply callback still delivers the message.
    QVERIFY(sendBytes(m_plugins, "test/notify", "news", nullptr));
    QTRY_COMPARE(inbox.messages.size(), 1);
    QCOMPARE(inbox.messages[0].bytes, QByteArray("news"));
    // Answering is still required and goes nowhere.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    respondBytes(m_app, inbox.messages[0].response, "ok");
    processEventsFor(std::chrono::milliseconds(30));
}

void MessengerTest::applicationAnswersItsChannel()
{
    Replies replies;
    // The fake application answers its echo channel with "echo:" before the received bytes.
    QVERIFY(sendBytes(m_plugins, fakeAppEchoChannel, "ping", &replies));
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray("echo:ping"));
}

void MessengerTest::badArgumentsAreRefused()
{
    Replies replies;
    // A null messenger, a null channel name and null data with a nonzero length are each refused
    // with false.
    QVERIFY(!sendBytes(nullptr, "test/channel", "x", &replies));
    QVERIFY(!qe_messenger_send(m_app, nullptr, nullptr, 0, &Replies::receive, &replies));
    QVERIFY(!qe_messenger_send(m_app, "test/channel", nullptr, 3, &Replies::receive, &replies));
    // After the wait, no refused send has produced a reply.
    processEventsFor(std::chrono::milliseconds(30));
    QVERIFY(replies.replies.isEmpty());
}

void MessengerTest::nothingArrivesAfterTheEngineEnded()
{
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/late", &Inbox::receive, &inbox);
    // One send goes to a channel with a callback, the other to one without, and both are still
    // pending.
    QVERIFY(sendBytes(m_app, "test/late", "question", &replies));
    QVERIFY(sendBytes(m_app, "test/unheard", "question", &replies));
    m_controller.reset();
    // Ending the engine gives each pending sender its end notice during the reset itself, so the
    // count is already 2.
    QCOMPARE(replies.engineEnded, 2);
    // Afterwards nothing is delivered or answered, and no notice repeats.
    processEventsFor(std::chrono::milliseconds(50));
    QVERIFY(inbox.messages.isEmpty());
    QVERIFY(replies.replies.isEmpty());
    QCOMPARE(replies.engineEnded, 2);
}

void MessengerTest::aWaitingSenderHearsTheEndOnce_data()
{
    QTest::addColumn<bool>("answered");
    // One row ends the engine while the plug-in has not answered, the other after it answered but
    // before the reply arrived.
    QTest::newRow("waiting for the answer") << false;
    QTest::newRow("answer still on its way") << true;
}

void MessengerTest::aWaitingSenderHearsTheEndOnce()
{
    QFETCH(bool, answered);
    Inbox inbox;
    Replies replies;
    qe_messenger_set_callback(m_plugins, "test/slow", &Inbox::receive, &inbox);
    QVERIFY(sendBytes(m_app, "test/slow", "question", &replies));
    QTRY_COMPARE(inbox.messages.size(), 1);
    if (answered)
        respondBytes(m_plugins, inbox.messages[0].response, "answer");
    m_controller.reset();
    // Either way the sender gets exactly one end notice and no reply, even for a response already
    // sent.
    QCOMPARE(replies.engineEnded, 1);
    processEventsFor(std::chrono::milliseconds(50));
    QCOMPARE(replies.engineEnded, 1);
    QVERIFY(replies.replies.isEmpty());
}

QTEST_MAIN(MessengerTest)
#include "tst_messenger.moc"
