/*
 * Drives the URL plug-in on a started engine by sending JSON messages over the messenger and
 * reading the JSON reply, while an opener installed in init records every address handed to the
 * browser. init must run before each test: it resets the record, installs the opener, then starts
 * the app and registers the plug-in, and cleanup tears these down in the reverse order. The
 * data-driven tests compare both the reply and the recorded addresses. The shared address table
 * runs twice: once straight against isOpenableAddress and once through the whole message path, so
 * the two verdicts must agree.
 */
#include "engine_test_support.h"

#include "url_open_plugin.h"
#include "url_address_cases.h"
#include "url_open_plugin_internal.h"
#include "url_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quorrel::test;

// The URL plug-in behind a real engine; the browser is replaced by a recorder.
class UrlOpenPluginTest final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensOnlyWebAddresses_data();
    void opensOnlyWebAddresses();
    void addressRule_data();
    void addressRule();
    void addressTableThroughThePlugin_data();
    void addressTableThroughThePlugin();
    void browserRefusalIsFalse();
    void registersUnderItsChannelOnly();

private:
    // Sends one message on the plug-in's channel and returns the first reply; its failure texts
    // are not JSON, so every caller that parses or compares the reply fails on them and shows the
    // text.
    QByteArray ask(const QByteArray &message);

    ControllerPtr m_controller;
    // Every URL the opener received, in order; an empty list means the plug-in never reached the
    // browser.
    QList<QUrl> m_opened;
    // What the recording opener returns; it is read at call time, so a test may change it after
    // init.
    bool m_browserAccepts = true;
};

void UrlOpenPluginTest::init()
{
    m_opened.clear();
    m_browserAccepts = true;
    // Installed before the app starts and the plug-in registers, so the first message of a test
    // already reaches this recorder.
    quorrel::engine::url_open::setOpener([this](const QUrl &url) {
        m_opened.append(url);
        return m_browserAccepts;
    });
    m_controller = startFakeApp();
    QVERIFY(m_controller);
    UrlOpenPluginRegisterWithRegistrar(qe_engine_get_plugin_registrar(
        qe_view_controller_get_engine(m_controller.get()), "url_open_plugin"));
}

void UrlOpenPluginTest::cleanup()
{
    // The engine goes away while the recording opener is still set; the opener is then emptied, so
    // no later test inherits a lambda bound to this object's fields.
    m_controller.reset();
    quorrel::engine::url_open::setOpener({});
}

QByteArray UrlOpenPluginTest::ask(const QByteArray &message)
{
    Replies replies;
    if (!sendBytes(fakeAppState()->messenger, "quorrel/url_open", message, &replies))
        return "not sent";
    // qWaitFor keeps the event loop running and gives up after its default of 5 s.
    if (!QTest::qWaitFor([&] { return !replies.replies.isEmpty(); }))
        return "no reply";
    return replies.replies.constFirst();
}

void UrlOpenPluginTest::opensOnlyWebAddresses_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QUrl>("handedToBrowser");

    // Builds a compact {"url": text} object, so these rows differ only in the address; the last
    // rows hand-write bytes that are not such an object.
    const auto message = [](const char *url) {
        return QJsonDocument(QJsonObject{{QStringLiteral("url"), QString::fromUtf8(url)}})
            .toJson(QJsonDocument::Compact);
    };
    QTest::newRow("https") << message("https://www.example.test/login?next=%2Fhome#top") << true
                           << QUrl(QStringLiteral(
                                  "https://www.example.test/login?next=%2Fhome#top"));
    QTest::newRow("http with port") << message("http://127.0.0.1:8080/callback") << true
                                    << QUrl(QStringLiteral("http://127.0.0.1:8080/callback"));
    // Capitals in scheme and host are still openable; the expected value is in lower case, which
    // QUrl compares equal.
    QTest::newRow("scheme in capitals") << message("HTTPS://Example.test/") << true
                                        << QUrl(QStringLiteral("https://example.test/"));
    QTest::newRow("file") << message("file:///etc/passwd") << false << QUrl();
    QTest::newRow("script") << message("javascript:alert(1)") << false << QUrl();
    QTest::newRow("mail") << message("mailto:someone@example.test") << false << QUrl();
    QTest::newRow("ftp") << message("ftp://example.test/file") << false << QUrl();
    QTest::newRow("custom scheme") << message("quorrel://open?projectId=1") << false << QUrl();
    QTest::newRow("no host") << message("https://") << false << QUrl();
    QTest::newRow("relative") << message("/login") << false << QUrl();
    QTest::newRow("empty address") << message("") << false << QUrl();
    QTest::newRow("malformed address") << message("https://exa mple.test/") << false << QUrl();
    // None of these is an object with a string url; each must still get a JSON reply of opened
    // false, not silence.
    QTest::newRow("address is not a string") << QByteArray("{\"url\":42}") << false << QUrl();
    QTest::newRow("no address") << QByteArray("{\"link\":\"https://example.test\"}") << false
                                << QUrl();
    QTest::newRow("not JSON") << QByteArray("https://example.test") << false << QUrl();
    QTest::newRow("JSON array") << QByteArray("[\"https://example.test\"]") << false << QUrl();
    QTest::newRow("empty message") << QByteArray() << false << QUrl();
}

void UrlOpenPluginTest::opensOnlyWebAddresses()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, opened);
    QFETCH(QUrl, handedToBrowser);

    const QByteArray reply = ask(message);
    const QJsonDocument document = QJsonDocument::fromJson(reply);
    // The raw reply is the failure text, so a failure text from ask or a malformed answer appears
    // in the log.
    QVERIFY2(document.isObject(), reply.constData());
    // The object must have exactly this one key; any extra field fails the comparison.
    QCOMPARE(document.object(), (QJsonObject{{QStringLiteral("opened"), opened}}));
    // An accepted address reaches the opener exactly once, a refused one never.
    if (opened)
        QCOMPARE(m_opened, QList<QUrl>{handedToBrowser});
    else
        QVERIFY(m_opened.isEmpty());
}

void UrlOpenPluginTest::addressRule_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("openable");
    // Rows pass as raw bytes with their explicit length, so the NUL row keeps the characters after
    // the zero.
    for (const AddressCase &row : addressCases()) {
        QTest::newRow(row.name) << QByteArray(row.address.data(), qsizetype(row.address.size()))
                                << row.openable;
    }
    // Texts that no JSON message can carry, only a broken caller.
    QTest::newRow("broken UTF-8") << QByteArray("https://example.test/\xff") << false;
    QTest::newRow("cut UTF-8") << QByteArray("https://example.test/\xe2\x82") << false;
    QTest::newRow("overlong slash") << QByteArray("https://example.test\xc0\xaf") << false;
    QTest::newRow("encoded surrogate") << QByteArray("https://example.test/\xed\xa0\x80") << false;
}

void UrlOpenPluginTest::addressRule()
{
    QFETCH(QByteArray, address);
    QFETCH(bool, openable);
    // Calls the rule directly on the bytes, without JSON, so the broken UTF-8 rows reach it
    // unchanged.
    QCOMPARE(quorrel::engine::url_open::isOpenableAddress(
                 std::string_view(address.constData(), size_t(address.size()))),
             openable);
}

void UrlOpenPluginTest::addressTableThroughThePlugin_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("openable");
    for (const AddressCase &row : addressCases()) {
        // Converted to QString because the message carries JSON text; the broken byte rows are
        // left out, since they cannot be carried this way.
        QTest::newRow(row.name) << QString::fromUtf8(row.address.data(),
                                                     qsizetype(row.address.size()))
                                << row.openable;
    }
}

void UrlOpenPluginTest::addressTableThroughThePlugin()
{
    QFETCH(QString, address);
    QFETCH(bool, openable);
    const QByteArray message =
        QJsonDocument(QJsonObject{{QStringLiteral("url"), address}}).toJson(QJsonDocument::Compact);
    // Compares raw bytes, so this also fixes the compact reply form, unlike opensOnlyWebAddresses,
    // which parses the reply.
    QCOMPARE(ask(message), openable ? QByteArray("{\"opened\":true}")
                                    : QByteArray("{\"opened\":false}"));
    if (openable)
        QCOMPARE(m_opened, QList<QUrl>{QUrl(address, QUrl::StrictMode)});
    else
        QVERIFY(m_opened.isEmpty());
}

void UrlOpenPluginTest::browserRefusalIsFalse()
{
    // The address passes the rule, so the opener is still called once; the reply reports what the
    // opener returned, not the rule's verdict.
    m_browserAccepts = false;
    QCOMPARE(ask("{\"url\":\"https://example.test/\"}"), QByteArray("{\"opened\":false}"));
    QCOMPARE(m_opened.size(), 1);
}

void UrlOpenPluginTest::registersUnderItsChannelOnly()
{
    // ask sends to this literal name, so the constant must match it or every other test would talk
    // to no handler.
    QCOMPARE(QByteArray(URL_OPEN_PLUGIN_CHANNEL), QByteArray("quorrel/url_open"));
    Replies replies;
    // A name that only extends the channel must not reach the plug-in: the messenger answers with
    // an empty reply and nothing is opened.
    QVERIFY(sendBytes(fakeAppState()->messenger, "quorrel/url_open_other",
                      "{\"url\":\"https://example.test/\"}", &replies));
    QTRY_COMPARE(replies.replies.size(), 1);
    QCOMPARE(replies.replies[0], QByteArray());
    QVERIFY(m_opened.isEmpty());
    // A registrar that does not exist registers nothing and does not fail.
    UrlOpenPluginRegisterWithRegistrar(nullptr);
}

QTEST_MAIN(UrlOpenPluginTest)
#include "tst_url_open_plugin.moc"
