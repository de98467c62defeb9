// The runner's polite stop of a Windows console child, under wine: a probe starts itself as the
// child in a process group of its own and sends it CTRL+BREAK through the same code the runner
// uses; the child's control handler records the event it saw and exits with 42 for CTRL+BREAK.
// Where the break cannot reach it (ended, another console) sending must say so.
#include "support/wine_session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using quorrel::test::WineSession;
using namespace std::chrono_literals;

class Win32ConsoleControlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void stop_data();
    void stop();

private:
    QString probe() const
    {
        return m_session->treeFile(QStringLiteral("bin/console_break_probe.exe"));
    }
    QStringList outputLines(const WineSession::Result &result) const;

    std::unique_ptr<WineSession> m_session;
    bool m_breakDelivered = false;
};

QStringList Win32ConsoleControlTest::outputLines(const WineSession::Result &result) const
{
    QStringList lines;
    for (const QByteArray &line : result.standardOutput.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text;
    }
    return lines;
}

void Win32ConsoleControlTest::initTestCase()
{
    m_session = std::make_unique<WineSession>();
    if (!m_session->skipReason().isEmpty())
        QSKIP(qPrintable(m_session->skipReason()));
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
    // Whether this Windows delivers CTRL+BREAK at all, to the program itself on its own console.
    const WineSession::Result check =
        m_session->run(probe(), {QStringLiteral("self-check")}, {}, 60s);
    QVERIFY(check.finished);
    QCOMPARE(check.exitCode, 0);
    const QStringList lines = outputLines(check);
    QVERIFY2(lines.contains(QStringLiteral("self-break 1")) ||
                 lines.contains(QStringLiteral("self-break 0")),
             check.standardOutput.constData());
    m_breakDelivered = lines.contains(QStringLiteral("self-break 1"));
}

void Win32ConsoleControlTest::stop_data()
{
    QTest::addColumn<QString>("consoles");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("reaches"); // whether the break must arrive
    // A GUI program's children each get a hidden console; a console program's share its own.
    QTest::newRow("no console here, child on its own") << "own" << "running" << true;
    QTest::newRow("child on this console") << "shared" << "running" << true;
    QTest::newRow("child on another console") << "other" << "running" << false;
    QTest::newRow("ended child, no console here") << "own" << "ended" << false;
    QTest::newRow("ended child on this console") << "shared" << "ended" << false;
}

void Win32ConsoleControlTest::stop()
{
    QFETCH(QString, consoles);
    QFETCH(QString, child);
    QFETCH(bool, reaches);
    if (reaches && !m_breakDelivered)
        QSKIP("This Windows delivers no CTRL+BREAK even to a program on its own console "
              "(wine 8 delivers only CTRL+C); the cases that must fail still run.");
    // Wine hands out the same process ids run after run: every case starts from an empty folder.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const WineSession::Result result = m_session->run(
        probe(),
        {QStringLiteral("parent"), consoles, child, WineSession::windowsPath(folder.path())}, {},
        90s);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = outputLines(result);
    QFile record(QDir(folder.path()).filePath(QStringLiteral("record.txt")));
    const QByteArray seen = record.open(QIODevice::ReadOnly) ? record.readAll() : QByteArray();
    if (reaches) {
        QCOMPARE(lines, (QStringList{QStringLiteral("sent 1"), QStringLiteral("child-exit 42")}));
        QCOMPARE(seen, QByteArray("CTRL_BREAK"));
    } else {
        // The ended child quit by itself with 0; the unreachable one was still waiting.
        const QString exit = child == QLatin1String("ended") ? QStringLiteral("child-exit 0")
                                                             : QStringLiteral("child-exit none");
        QCOMPARE(lines, (QStringList{QStringLiteral("sent 0"), exit}));
        QCOMPARE(seen, QByteArray());
    }
}

QTEST_GUILESS_MAIN(Win32ConsoleControlTest)
#include "tst_win32_console_control.moc"
