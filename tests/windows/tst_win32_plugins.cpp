/*
 * Runs channel_driver.exe under wine with a script of "send <channel> <message>" lines and a final
 * "quit" line. It then reads back the driver's log and the URL plug-in's record file. The address
 * tests share one cached run in m_urlRun, and the toast tests share one in m_toastRun; whichever
 * slot needs a run first creates it. repliesOn matches replies to sends by position, so every row
 * index in the data tables must agree with the order of addressMessages and toastMessages. Two
 * further tests make their own runs to check an unrouted channel and a plug-in that cannot be
 * found.
 */
#include "engine/url_address_cases.h"
#include "support/wine_session.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>

using namespace quorrel::test;
using namespace std::chrono_literals;

namespace {

// One run of channel_driver.exe: the plug-ins named, the application side's script, and what came
// back.
struct DriverRun
{
    // Whether the driver finished, its exit code and its standard error, which the tests print
    // when a run fails.
    WineSession::Result result;
    // The driver's log lines, such as "reply <channel> <payload>" and "register_plugin ..." lines.
    QList<QByteArray> log;
    // Addresses the URL plug-in wrote to its record file, one per line; this is empty when no file
    // was written.
    QList<QByteArray> recorded;
};

// A missing or unreadable file gives an empty list rather than a failure, so a run whose plug-in
// never wrote a record reads as "nothing recorded".
QList<QByteArray> linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> lines = file.readAll().split('\n');
    // A file ending in a newline leaves one empty piece after split. Only that piece is dropped,
    // so "a\nb\n" gives two lines and "a\n\n" gives ["a", ""].
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

// The replies that came back on a channel, in the order of the script's sends.
QList<QByteArray> repliesOn(const QList<QByteArray> &log, const QByteArray &channel)
{
    // The trailing space stops a channel from matching a longer name with the same start. It also
    // makes an empty reply, logged as "reply <channel> ", come back as an empty QByteArray, which
    // channelWithoutPluginAnswersEmpty relies on.
    const QByteArray prefix = "reply " + channel + ' ';
    QList<QByteArray> replies;
    for (const QByteArray &line : log) {
        if (line.startsWith(prefix))
            replies.append(line.mid(prefix.size()));
    }
    return replies;
}

// The compact form keeps each JSON message on one line, because runDriver writes the script one
// message per line.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray urlMessage(const QString &address)
{
    return compact({{QStringLiteral("url"), address}});
}

// Only tag and group vary, so the toast rows can probe the 64-character limits on each separately.
QByteArray showMessage(const QString &tag, const QString &group)
{
    return compact({{QStringLiteral("method"), QStringLiteral("show")},
                    {QStringLiteral("xml"), QStringLiteral("<toast/>")},
                    {QStringLiteral("tag"), tag},
                    {QStringLiteral("group"), group}});
}

} // namespace

// The Win32 URL and toast plug-ins under wine, driven through the stand-in engine's channels by a
// scripted application side.
class Win32PluginsTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void addressTable_data();
    void addressTable();
    void opensExactlyTheAcceptedAddressesInOrder();
    void toastChannel_data();
    void toastChannel();
    void toastInitializeSaysWhyOnStandardError();
    void channelWithoutPluginAnswersEmpty();
    void missingPluginIsReported();

private:
    // Each call writes into its own folder run1, run2, and so on, so the log and record files of
    // separate runs never mix.
    DriverRun runDriver(const QList<QByteArray> &messages, const QStringList &plugins);

    static QList<QByteArray> addressMessages();
    static QList<QByteArray> toastMessages();

    WineSession m_wine;
    QTemporaryDir m_folder;
    // Counter that names the per-run folders; it is incremented before use, so the first folder is
    // run1.
    int m_runs = 0;
    // Filled by whichever address test runs first and reused afterwards, so all address rows read
    // one driver run.
    std::optional<DriverRun> m_urlRun;
    std::optional<DriverRun> m_toastRun;
};

void Win32PluginsTest::initTestCase()
{
    // Without a usable wine session every slot is skipped rather than failed.
    if (!m_wine.skipReason().isEmpty())
        QSKIP(qPrintable(m_wine.skipReason()));
    QVERIFY(m_folder.isValid());
    // All four binaries must exist in the built tree before any run is attempted.
    for (const char *file : {"bin/channel_driver.exe", "bin/qengine.dll",
                             "bin/url_open_plugin.dll", "bin/toast_plugin.dll"})
        QVERIFY2(QFile::exists(m_wine.treeFile(QLatin1String(file))), file);
}

DriverRun Win32PluginsTest::runDriver(const QList<QByteArray> &messages, const QStringList &plugins)
{
    const QString base = m_folder.filePath(QStringLiteral("run%1").arg(++m_runs));
    QDir().mkpath(base);
    const QString script = base + QStringLiteral("/script");
    const QString log = base + QStringLiteral("/log");
    const QString record = base + QStringLiteral("/record");
    QFile file(script);
    // Messages are written one per line and followed by "quit"; an empty list, as in
    // missingPluginIsReported, gives a script of just "quit".
    if (file.open(QIODevice::WriteOnly)) {
        for (const QByteArray &line : messages)
            file.write(line + '\n');
        file.write("quit\n");
        file.close();
    }
    QProcessEnvironment extra;
    // The paths are converted to Windows form because the program that opens them runs inside
    // wine.
    extra.insert(QStringLiteral("QUORREL_FAKE_ENGINE_APP_SCRIPT"), WineSession::windowsPath(script));
    extra.insert(QStringLiteral("QUORREL_FAKE_ENGINE_LOG"), WineSession::windowsPath(log));
    extra.insert(QStringLiteral("QUORREL_URL_OPEN_PLUGIN_RECORD"), WineSession::windowsPath(record));
    // The plug-in names follow the leading argument in the order given, and
    // missingPluginIsReported checks that the log registers them in that order.
    QStringList arguments{QStringLiteral("30000")};
    arguments += plugins;
    DriverRun run;
    run.result = m_wine.run(m_wine.treeFile(QStringLiteral("bin/channel_driver.exe")), arguments,
                            extra, 90s);
    // Both files are read only after the run returns; a file that was never created yields an
    // empty list.
    run.log = linesOf(log);
    run.recorded = linesOf(record);
    return run;
}

// One send per address case, followed by five malformed sends whose order must match rows after to
// after + 4 in addressTable_data.
QList<QByteArray> Win32PluginsTest::addressMessages()
{
    QList<QByteArray> messages;
    for (const AddressCase &row : addressCases()) {
        messages.append("send quorrel/url_open " +
                        urlMessage(QString::fromUtf8(row.address.data(),
                                                     qsizetype(row.address.size()))));
    }
    // These five are: an address that is not a string, a missing "url" key, plain text, a JSON
    // array, and a send with no payload at all.
    messages.append("send quorrel/url_open {\"url\":42}");
    messages.append("send quorrel/url_open {\"link\":\"https://example.test/\"}");
    messages.append("send quorrel/url_open https://example.test/");
    messages.append("send quorrel/url_open [\"https://example.test/\"]");
    messages.append("send quorrel/url_open");
    return messages;
}

void Win32PluginsTest::addressTable_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("openable");
    QTest::addColumn<QByteArray>("address");
    const std::vector<AddressCase> cases = addressCases();
    // Row i carries index i because its send is the i-th script line, so replies[i] is its answer.
    for (size_t i = 0; i < cases.size(); ++i) {
        QTest::newRow(cases[i].name)
            << int(i) << cases[i].openable
            << QByteArray(cases[i].address.data(), qsizetype(cases[i].address.size()));
    }
    // For the malformed rows, the address column holds text that must never appear in the record,
    // because the expected count is 0.
    const int after = int(cases.size());
    QTest::newRow("address not a string") << after << false << QByteArray("42");
    QTest::newRow("no address") << after + 1 << false << QByteArray("https://example.test/");
    QTest::newRow("not JSON") << after + 2 << false << QByteArray("https://example.test/");
    QTest::newRow("JSON array") << after + 3 << false << QByteArray("https://example.test/");
    QTest::newRow("empty message") << after + 4 << false << QByteArray();
}

void Win32PluginsTest::addressTable()
{
    QFETCH(int, index);
    QFETCH(bool, openable);
    QFETCH(QByteArray, address);
    // Only the first address row pays for the wine run.
    if (!m_urlRun)
        m_urlRun = runDriver(addressMessages(), {QStringLiteral("url_open_plugin")});
    const DriverRun &run = *m_urlRun;
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.standardError.constData());
    const QList<QByteArray> replies = repliesOn(run.log, "quorrel/url_open");
    // There must be one reply per send, malformed ones included; a dropped reply would otherwise
    // shift every later index.
    QCOMPARE(replies.size(), addressMessages().size());
    // For example, the "not JSON" row has index after + 2, so the third malformed send must be
    // answered {"opened":false}.
    QCOMPARE(replies[index], openable ? QByteArray("{\"opened\":true}")
                                      : QByteArray("{\"opened\":false}"));
    // The address exactly as the application gave it; a refused one never reaches the shell.
    QCOMPARE(run.recorded.count(address), openable ? 1 : 0);
}

void Win32PluginsTest::opensExactlyTheAcceptedAddressesInOrder()
{
    if (!m_urlRun)
        m_urlRun = runDriver(addressMessages(), {QStringLiteral("url_open_plugin")});
    // Comparing whole lists checks order and count, so an address opened twice or out of order
    // fails.
    QList<QByteArray> accepted;
    for (const AddressCase &row : addressCases()) {
        if (row.openable)
            accepted.append(QByteArray(row.address.data(), qsizetype(row.address.size())));
    }
    QCOMPARE(m_urlRun->recorded, accepted);
    // The log must not contain this error line anywhere in the URL run.
    QVERIFY(!m_urlRun->log.contains("error response without a message"));
}

// The order of these sends is fixed, because toastChannel_data refers to each one by its index 0
// to 10.
QList<QByteArray> Win32PluginsTest::toastMessages()
{
    return {
        "send quorrel/toast " + showMessage(QStringLiteral("t"), QStringLiteral("g")),
        "send quorrel/toast {\"method\":\"initialize\",\"appUserModelId\":\"Trelvix.Quorrel\","
        "\"displayName\":\"Trelvix Quorrel\",\"iconPath\":\"\",\"activatorClassId\":\"\"}",
        "send quorrel/toast " + showMessage(QStringLiteral("t"), QStringLiteral("g")),
        "send quorrel/toast {\"method\":\"clear\"}",
        "send quorrel/toast " + showMessage(QString(64, QLatin1Char('t')),
                                            QString(64, QLatin1Char('g'))),
        "send quorrel/toast " + showMessage(QString(65, QLatin1Char('t')), QStringLiteral("g")),
        "send quorrel/toast " + showMessage(QStringLiteral("t"), QString(65, QLatin1Char('g'))),
        "send quorrel/toast " +
            showMessage(QStringLiteral("t"), QString::fromUtf8("\xf0\x9d\x84\x9e").repeated(33)),
        "send quorrel/toast {\"method\":\"explode\"}",
        "send quorrel/toast show",
        "send quorrel/toast",
    };
}

void Win32PluginsTest::toastChannel_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error");
    const QString notInitialised = QStringLiteral("not initialised");
    // Index 0 is sent before any initialize, and the reply must say "not initialised".
    QTest::newRow("show before initialize") << 0 << false << notInitialised;
    // The reason is checked against standard error below.
    QTest::newRow("initialize") << 1 << false << QString();
    QTest::newRow("show after a failed initialize") << 2 << false << notInitialised;
    QTest::newRow("clear") << 3 << true << QString();
    // A tag and group of 64 get past the length checks and reach the "not initialised" error. Rows
    // 5 and 6 show that 65 fails on length first, before the initialisation state is considered.
    QTest::newRow("tag and group of 64") << 4 << false << notInitialised;
    QTest::newRow("tag of 65") << 5 << false << QStringLiteral("tag longer than 64 characters");
    QTest::newRow("group of 65") << 6 << false << QStringLiteral("group longer than 64 characters");
    // Only 33 repeats of the string are sent, yet the row expects the 64 limit to fail. The
    // plug-in is therefore held to counting units, two per repeat, which gives 66.
    QTest::newRow("group of 33 characters of two units")
        << 7 << false << QStringLiteral("group longer than 64 characters");
    QTest::newRow("unknown method") << 8 << false << QStringLiteral("unknown method");
    QTest::newRow("not JSON") << 9 << false << QStringLiteral("request is no JSON object");
    QTest::newRow("empty message") << 10 << false << QStringLiteral("request is no JSON object");
}

void Win32PluginsTest::toastChannel()
{
    QFETCH(int, index);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    if (!m_toastRun)
        m_toastRun = runDriver(toastMessages(), {QStringLiteral("toast_plugin")});
    const DriverRun &run = *m_toastRun;
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.standardError.constData());
    const QList<QByteArray> replies = repliesOn(run.log, "quorrel/toast");
    QCOMPARE(replies.size(), toastMessages().size());
    // Every reply, failed or not, must be a JSON object.
    const QJsonDocument reply = QJsonDocument::fromJson(replies[index]);
    QVERIFY2(reply.isObject(), replies[index].constData());
    // The default passed to toBool is the opposite of the expected value, so a reply lacking "ok"
    // fails in both cases.
    QCOMPARE(reply.object().value(QLatin1String("ok")).toBool(!ok), ok);
    if (ok) {
        // A successful reply must be exactly {"ok":true}, with no extra fields.
        QCOMPARE(reply.object(), (QJsonObject{{QStringLiteral("ok"), true}}));
    } else {
        const QString said = reply.object().value(QLatin1String("error")).toString();
        QVERIFY2(!said.isEmpty(), replies[index].constData());
        // An empty error column only requires that some message is present. The initialize row's
        // text is checked against standard error in toastInitializeSaysWhyOnStandardError.
        if (!error.isEmpty())
            QCOMPARE(said, error);
    }
}

void Win32PluginsTest::toastInitializeSaysWhyOnStandardError()
{
    if (!m_toastRun)
        m_toastRun = runDriver(toastMessages(), {QStringLiteral("toast_plugin")});
    // replies[1] is the answer to the initialize send, the second line of toastMessages.
    const QList<QByteArray> replies = repliesOn(m_toastRun->log, "quorrel/toast");
    QVERIFY(replies.size() > 1);
    const QString reason =
        QJsonDocument::fromJson(replies[1]).object().value(QLatin1String("error")).toString();
    QVERIFY(!reason.isEmpty());
    const QByteArray line = "toast_plugin: notifications unavailable: " + reason.toUtf8();
    QVERIFY2(m_toastRun->result.standardError.contains(line),
             m_toastRun->result.standardError.constData());
    // Once, for the one initialize.
    QCOMPARE(m_toastRun->result.standardError.count("toast_plugin:"), 1);
}

void Win32PluginsTest::channelWithoutPluginAnswersEmpty()
{
    // A separate run loads only the toast plug-in, so neither quorrel/nobody nor quorrel/url_open
    // has a handler.
    const DriverRun run = runDriver({"send quorrel/nobody {\"method\":\"clear\"}",
                                     "send quorrel/url_open {\"url\":\"https://example.test/\"}"},
                                    {QStringLiteral("toast_plugin")});
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.standardError.constData());
    // An unhandled channel still produces exactly one reply, with an empty payload.
    QCOMPARE(repliesOn(run.log, "quorrel/nobody"), QList<QByteArray>{QByteArray()});
    // The URL plug-in was not registered, so its channel has nobody either.
    QCOMPARE(repliesOn(run.log, "quorrel/url_open"), QList<QByteArray>{QByteArray()});
    // With the URL plug-in not loaded, nothing writes the record file, so it reads as empty.
    QVERIFY(run.recorded.isEmpty());
}

void Win32PluginsTest::missingPluginIsReported()
{
    // The script holds no sends; only registration is examined.
    const DriverRun run =
        runDriver({}, {QStringLiteral("no_such_plugin"), QStringLiteral("url_open_plugin")});
    QVERIFY2(run.result.finished && run.result.exitCode == 0, run.result.standardError.constData());
    QList<QByteArray> registrations;
    for (const QByteArray &line : run.log) {
        if (line.startsWith("register_plugin "))
            registrations.append(line);
    }
    // The missing plug-in is logged with "missing", and registration continues with the next name.
    QCOMPARE(registrations, (QList<QByteArray>{"register_plugin no_such_plugin missing",
                                               "register_plugin url_open_plugin"}));
    // Standard error must name the registration function derived from the missing plug-in's name.
    QVERIFY(run.result.standardError.contains("NoSuchPluginRegisterWithRegistrar"));
}

QTEST_GUILESS_MAIN(Win32PluginsTest)
#include "tst_win32_plugins.moc"
