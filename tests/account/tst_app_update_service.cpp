/*
 * Drives AppUpdateService end to end against a local fixture HTTP server, a fake process runner, a
 * manual clock and real or in-memory file systems. install returns a session whose records are
 * read with next() until none is left; records go from downloading through verifying and
 * installing to a final record, and session.result() gives the outcome. The tests cover download
 * sizing and time limits, digest checks, cancelling, removal of the download folder, the detached
 * PowerShell hand-over with its delayed exit callback, the generated Windows script and its
 * quoting, and reading the marker files the script leaves. Static helpers of the service are also
 * tested alone with table rows.
 */
#include "account/app_update_service.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/platform/environment.h"
#include "core/platform/file_system.h"
#include "core/platform/http_client.h"
#include "core/platform/platform_paths.h"
#include "core/platform/powershell_quoting.h"

#include "support/coro_test.h"
#include "support/fake_process_runner.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock.h"
#include "support/memory_file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorrel;
using namespace quorrel::account;
using namespace quorrel::test;
using namespace std::chrono_literals;

// Lets the enum, fixture replies and optional values act as QTest data columns.
Q_DECLARE_METATYPE(quorrel::account::AppUpdateInstallerType)
Q_DECLARE_METATYPE(quorrel::test::FixtureReply)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<quorrel::account::AppUpdateFailureInfo>)

namespace {

// Server path of the installer; the fixture server's URL for it becomes the asset URL.
const QString kInstallerPath = u"/releases/trelvix-quorrel-0.27.0-210.exe"_s;
// The PowerShell path the service should derive from the fixture's SystemRoot of C:\Windows; the
// fake runner expects exactly this program.
const QString kPowershell = u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
const QString kWindowsTemp = u"C:\\Users\\dev\\AppData\\Local\\Temp"_s;

// Counting bytes, so that a piece in the wrong place shows in the digest.
QByteArray installerBytes(qsizetype size)
{
    // Byte i is 7 times i plus i divided by 251, kept to the low 8 bits. Because 7 is odd, the 7i
    // part repeats only every 256 bytes, and the added i/251 shifts that cycle. For example, byte
    // 1 is 7 and byte 251 is 1758 mod 256, which is 222.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

QString sha256Of(const QByteArray &bytes)
{
    // Lower-case hex SHA-256, the form the fixture puts into the asset and the form the mismatch
    // message quotes.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QList<AppUpdateProgress> drain(const AppUpdateSession &session)
{
    // Pulls records with next() until it yields none and returns them all; the result is the whole
    // stream of the attempt.
    return runTask([](AppUpdateSession running) -> QCoro::Task<QList<AppUpdateProgress>> {
        QList<AppUpdateProgress> records;
        while (const auto record = co_await running.next())
            records << *record;
        co_return records;
    }(session));
}

// Records until one of the state arrives (included), leaving the rest in the stream.
QList<AppUpdateProgress> readUntil(const AppUpdateSession &session, AppUpdateState state)
{
    // Stops right after the first record whose state equals until, so the caller can act, for
    // example cancel, while the attempt is still running.
    return runTask([](AppUpdateSession running,
                      AppUpdateState until) -> QCoro::Task<QList<AppUpdateProgress>> {
        QList<AppUpdateProgress> records;
        while (const auto record = co_await running.next()) {
            records << *record;
            if (record->state == until)
                break;
        }
        co_return records;
    }(session, state));
}

AppUpdateProgress failedWith(const QString &message)
{
    // A failed record carries no byte counts, only the message.
    return {AppUpdateState::failed, 0, 0, message};
}

// Every '"' and '$' of a script must stand inside a single-quoted literal, where PowerShell
// expands nothing; returns the first offending line.
QString firstExpandingLine(const QString &script)
{
    // The ASCII apostrophe and four typographic single quotes all open or close a literal here, as
    // each can end a single-quoted literal in PowerShell.
    static const QString quotes = u"'\u2018\u2019\u201A\u201B"_s;
    // Literal state carries over line breaks, so a literal that spans lines is still tracked.
    bool inLiteral = false;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (quotes.contains(c)) {
                // Inside a literal two quote characters in a row stand for one quote and do not
                // end it: in 'a''b' the pair after a is skipped and the literal ends only at the
                // last quote.
                if (inLiteral && i + 1 < line.size() && quotes.contains(line[i + 1])) {
                    ++i; // a doubled quote stays inside
                    continue;
                }
                inLiteral = !inLiteral;
            } else if (c == QLatin1Char('"') && !inLiteral) {
                return line;
            }
        }
    }
    // Empty text means every double quote stood inside a literal and every literal was closed.
    return inLiteral ? u"<unterminated literal>"_s : QString();
}

QStringList updateFolders(const QString &temporary)
{
    // Each install attempt downloads into its own folder named platform-app-update- plus a suffix;
    // tests count these to see that exactly one was made or that it is gone.
    return QDir(temporary).entryList({u"platform-app-update-*"_s}, QDir::Dirs);
}

} // namespace

class TestAppUpdateService : public QObject
{
    Q_OBJECT

private:
    // Holds one service with all its collaborators; the members are declared before service, so
    // they are built before it and destroyed after it.
    struct Fixture
    {
        FixtureHttpServer server;
        core::NetworkHttpClient http;
        // The blank in the folder name makes the script path need quotes on a Windows command
        // line, which handsOverToPowerShellAndEnds checks.
        QTemporaryDir temporary{QDir::tempPath() + u"/quorrel update XXXXXX"_s};
        core::LocalFileSystem files;
        FakeProcessRunner processes;
        // Gives SystemRoot so the service can find PowerShell; a test unsets it to see the failure
        // path.
        core::MemoryEnvironment environment{{{u"SystemRoot"_s, u"C:\\Windows"_s}}};
        core::FixedPlatformPaths paths;
        ManualClock clock;
        // Each exit code the service asks for is recorded here, so tests can see whether and when
        // the application would end.
        QList<int> exits;
        // Besides its collaborators the service gets the exit callback and the running
        // executable's path with process id 4242, which the script later carries as $processId.
        AppUpdateService service{
            http,
            files,
            processes,
            environment,
            paths,
            clock,
            [this](int code) { exits << code; },
            {u"C:\\Users\\dev\\AppData\\Local\\Programs\\Trelvix Quorrel\\trelvix_quorrel.exe"_s,
             4242}};

        // paths.temporary is set in the body, after every member including service has been built,
        // and uses native separators.
        Fixture() { paths.temporary = QDir::toNativeSeparators(temporary.path()); }

        // Builds a Windows x64 asset whose URL points at the fixture server and whose digest and
        // size match the body; the default deb type ends each attempt with the non-Linux failure
        // after verification, so no process is started.
        RemoteAppUpdateAsset asset(const QByteArray &body,
                                   AppUpdateInstallerType type = AppUpdateInstallerType::deb)
        {
            RemoteAppUpdateAsset installer;
            installer.platform = u"windows"_s;
            installer.arch = u"x64"_s;
            installer.installerType = type;
            installer.fileName = u"trelvix-quorrel-0.27.0-210.exe"_s;
            installer.url = server.url(kInstallerPath).toString();
            installer.sha256 = sha256Of(body);
            installer.sizeBytes = body.size();
            return installer;
        }
        QString scriptPath() const
        {
            // The script name carries the manual clock's milliseconds, so this path matches the
            // service's only while the clock has not moved since the script was written.
            return paths.temporary +
                   u"/platform-app-windows-update-%1.ps1"_s.arg(clock.now().toMSecsSinceEpoch());
        }
    };

private slots:
    // Progress is received over total when the total is positive, held within 0 and 1; with no
    // positive total there is none. 5 of 10 gives 0.5, 15 of 10 is held to 1.0 and -3 of 10 to
    // 0.0.
    void progressIsAFractionOfTheTotal_data()
    {
        QTest::addColumn<qint64>("received");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<std::optional<double>>("progress");
        QTest::newRow("no total") << 10LL << 0LL << std::optional<double>();
        QTest::newRow("negative total") << 10LL << -1LL << std::optional<double>();
        QTest::newRow("half") << 5LL << 10LL << std::optional(0.5);
        QTest::newRow("more than the total") << 15LL << 10LL << std::optional(1.0);
        QTest::newRow("negative received") << -3LL << 10LL << std::optional(0.0);
    }

    void progressIsAFractionOfTheTotal()
    {
        QFETCH(qint64, received);
        QFETCH(qint64, total);
        QFETCH(std::optional<double>, progress);
        QCOMPARE((AppUpdateProgress{AppUpdateState::downloading, received, total, {}}.progress()),
                 progress);
    }

    // With a Content-Length the answer's length is the total, even when the manifest size is
    // larger.
    void downloadsAgainstTheContentLength()
    {
        Fixture f;
        // 300 KiB sent in 64 KiB pieces every 5 ms arrives as four full pieces and one of 44 KiB,
        // so at least five records are expected.
        const QByteArray body = installerBytes(300 * 1024);
        f.server.route("GET", kInstallerPath)
            .reply(FixtureReply::bytes(body).inPieces(64 * 1024, 5ms));
        RemoteAppUpdateAsset asset = f.asset(body);
        asset.sizeBytes = 2 * body.size(); // the answer's length wins; the size only limits

        const QList<AppUpdateProgress> records = drain(f.service.install(asset));
        QVERIFY(records.size() >= 5);
        // The first record announces 0 bytes of the full length before any data has arrived.
        QCOMPARE(records.first(),
                 (AppUpdateProgress{AppUpdateState::downloading, 0, body.size(), {}}));
        qint64 previous = 0;
        qsizetype i = 1;
        // The loop stops at the first record that is not downloading, which comes after all the
        // download progress; each progress record must receive strictly more bytes and keep the
        // same total.
        for (; records[i].state == AppUpdateState::downloading; ++i) {
            QCOMPARE(records[i].totalBytes, body.size());
            QVERIFY(records[i].receivedBytes > previous);
            previous = records[i].receivedBytes;
        }
        QCOMPARE(previous, body.size());
        // After the download come verifying, installing and the deb failure, in that order, with
        // no other records between.
        QCOMPARE(records.mid(i),
                 (QList<AppUpdateProgress>{{AppUpdateState::verifying, 0, 0, {}},
                                           {AppUpdateState::installing, 0, 0, {}},
                                           failedWith(u"Linux package on non-Linux host."_s)}));

        // The downloaded file stays in its single update folder with exactly the served bytes; no
        // process ran and no exit was asked for.
        const QStringList folders = updateFolders(f.paths.temporary);
        QCOMPARE(folders.size(), 1);
        QFile installer(
            f.temporary.filePath(folders.first() + u"/trelvix-quorrel-0.27.0-210.exe"_s));
        QVERIFY(installer.open(QIODevice::ReadOnly));
        QCOMPARE(installer.readAll(), body);
        QVERIFY(f.processes.calls().isEmpty());
        QVERIFY(f.exits.isEmpty());
    }

    void downloadsAgainstTheAssetSizeWithoutALength_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("chunked") << true;
        QTest::newRow("close-delimited") << false;
    }

    // Without a length, chunked or close-delimited, the manifest size of 250 KiB is the total, and
    // the 200 KiB body ends at a fraction of 0.8 without error.
    void downloadsAgainstTheAssetSizeWithoutALength()
    {
        QFETCH(bool, chunked);
        Fixture f;
        const QByteArray body = installerBytes(200 * 1024);
        const FixtureReply reply = FixtureReply::bytes(body).inPieces(50 * 1024, 5ms);
        f.server.route("GET", kInstallerPath)
            .reply(chunked ? reply.chunked() : reply.closeDelimited());
        RemoteAppUpdateAsset asset = f.asset(body);
        asset.sizeBytes = 250 * 1024; // the server sends less than the manifest says

        const QList<AppUpdateProgress> records = drain(f.service.install(asset));
        QCOMPARE(records.first(),
                 (AppUpdateProgress{AppUpdateState::downloading, 0, asset.sizeBytes, {}}));
        qint64 received = 0;
        for (const AppUpdateProgress &record : records) {
            if (record.state != AppUpdateState::downloading)
                continue;
            QCOMPARE(record.totalBytes, asset.sizeBytes);
            // Every download record must have a progress value, and it may never pass 1.0 even
            // when the server sends less than announced.
            QVERIFY(record.progress());
            QVERIFY(*record.progress() <= 1.0);
            received = record.receivedBytes;
        }
        QCOMPARE(received, body.size());
        QCOMPARE(records.last(), failedWith(u"Linux package on non-Linux host."_s));
    }

    // Past the manifest's size the download stops: whatever follows is not the installer the
    // manifest describes, and it is not read on.
    void aBodyOverTheAssetSizeFails_data()
    {
        // The sizes are chosen so that each reply goes past them: 120 KiB of a 200 KiB body, a
        // limit one byte short, a Content-Length above the limit, and 512 MiB of filler against 1
        // MiB.
        QTest::addColumn<FixtureReply>("reply");
        QTest::addColumn<qint64>("sizeBytes");
        const QByteArray body = installerBytes(200 * 1024);
        QTest::newRow("chunked") << FixtureReply::bytes(body).chunked().inPieces(32 * 1024)
                                 << qint64(120 * 1024);
        QTest::newRow("chunked, one byte over")
            << FixtureReply::bytes(body).chunked().inPieces(32 * 1024) << qint64(body.size() - 1);
        QTest::newRow("close-delimited")
            << FixtureReply::bytes(body).closeDelimited().inPieces(32 * 1024) << qint64(120 * 1024);
        QTest::newRow("Content-Length") << FixtureReply::bytes(body) << qint64(120 * 1024);
        QTest::newRow("chunked, far larger")
            << FixtureReply::filler(512LL * 1024 * 1024).chunked() << qint64(1024 * 1024);
    }

    void aBodyOverTheAssetSizeFails()
    {
        QFETCH(FixtureReply, reply);
        QFETCH(qint64, sizeBytes);
        Fixture f;
        f.server.route("GET", kInstallerPath).reply(reply);
        // The asset's digest comes from the reply body; the filler row leaves that body empty,
        // which does not matter because the attempt ends before verification.
        RemoteAppUpdateAsset asset = f.asset(reply.body);
        asset.sizeBytes = sizeBytes;

        const QList<AppUpdateProgress> records = drain(f.service.install(asset));

        // The failure names the server's port and the limit, and it is the last record.
        QCOMPARE(records.last(),
                 failedWith(u"Network request to 127.0.0.1:%1 failed: the answer is larger than "
                            "%2 bytes."_s.arg(f.server.port())
                                .arg(sizeBytes)));
        // Every record before the failure is a download record, and none reports more bytes than
        // the limit.
        for (const AppUpdateProgress &record : records.first(records.size() - 1)) {
            QCOMPARE(record.state, AppUpdateState::downloading);
            QVERIFY(record.receivedBytes <= sizeBytes);
        }
        const QStringList folders = updateFolders(f.paths.temporary);
        QCOMPARE(folders.size(), 1);
        const QFileInfo installer(
            f.temporary.filePath(folders.first() + u"/trelvix-quorrel-0.27.0-210.exe"_s));
        // Even the file on disk never grows past the limit, so the overflowing bytes are not
        // written.
        QVERIFY(installer.size() <= sizeBytes);
        if (reply.fillerSize > 0) {
            // The download closed the connection long before the server was done.
            QTRY_COMPARE(f.server.openConnections(), 0);
            // With the 512 MiB filler the server must have sent less than a quarter, 128 MiB, by
            // the time the connection is closed.
            QVERIFY(f.server.fillerBytesSent() < reply.fillerSize / 4);
        }
        QVERIFY(f.processes.calls().isEmpty());
        QVERIFY(f.exits.isEmpty());
    }

    // Each installer type that cannot run on this host gets its own failure text after the
    // download and the digest check.
    void handsOverByInstallerType_data()
    {
        QTest::addColumn<AppUpdateInstallerType>("type");
        QTest::addColumn<QString>("message");
        QTest::newRow("deb") << AppUpdateInstallerType::deb
                             << u"Linux package on non-Linux host."_s;
        QTest::newRow("dmg") << AppUpdateInstallerType::dmg
                             << u"macOS disk image on non-macOS host."_s;
        QTest::newRow("unknown") << AppUpdateInstallerType::unknown
                                 << u"Unsupported update artifact."_s;
    }

    void handsOverByInstallerType()
    {
        QFETCH(AppUpdateInstallerType, type);
        QFETCH(QString, message);
        Fixture f;
        const QByteArray body = installerBytes(1000);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        const AppUpdateSession session = f.service.install(f.asset(body, type));
        const QList<AppUpdateProgress> records = drain(session);
        QCOMPARE(records.mid(records.size() - 3),
                 (QList<AppUpdateProgress>{{AppUpdateState::verifying, 0, 0, {}},
                                           {AppUpdateState::installing, 0, 0, {}},
                                           failedWith(message)}));
        QCOMPARE(session.result(), std::optional(core::OperationResult::failed(message)));
        // A cancel after the end changes nothing.
        QVERIFY(!session.canCancel());
        session.cancel();
        QCOMPARE(session.result(), std::optional(core::OperationResult::failed(message)));
    }

    void aDigestMismatchFails()
    {
        Fixture f;
        const QByteArray body = installerBytes(4096);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        RemoteAppUpdateAsset asset = f.asset(body, AppUpdateInstallerType::exe);
        // The expected digest is that of other bytes; the message quotes the expected digest first
        // and the computed one second.
        asset.sha256 = sha256Of("something else");

        const QList<AppUpdateProgress> records = drain(f.service.install(asset));
        QCOMPARE(
            records.mid(records.size() - 2),
            (QList<AppUpdateProgress>{{AppUpdateState::verifying, 0, 0, {}},
                                      failedWith(u"Checksum mismatch: expected %1, got %2."_s.arg(
                                          asset.sha256, sha256Of(body)))}));
        // A digest mismatch stops before installing, so no process is started.
        QVERIFY(f.processes.calls().isEmpty());
    }

    void aDigestInCapitalsMatches()
    {
        Fixture f;
        const QByteArray body = installerBytes(4096);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        RemoteAppUpdateAsset asset = f.asset(body);
        // An upper-case digest is accepted: the attempt gets past verifying to the deb failure.
        asset.sha256 = asset.sha256.toUpper();
        const QList<AppUpdateProgress> records = drain(f.service.install(asset));
        QCOMPARE(records.last(), failedWith(u"Linux package on non-Linux host."_s));
    }

    void aFailingStatusEndsTheAttempt()
    {
        Fixture f;
        f.server.route("GET", kInstallerPath)
            .reply(FixtureReply::text("gone", "text/plain").withStatus(404));
        // A 404 ends the attempt with one record; no downloading record comes first.
        const QList<AppUpdateProgress> records = drain(f.service.install(f.asset("x")));
        QCOMPARE(records,
                 QList<AppUpdateProgress>{failedWith(u"Download failed with HTTP 404."_s)});
    }

    // Each row changes one field; an empty row value keeps the fixture's valid value. A file name
    // with folder parts and an address that is not https are both refused.
    void refusesUnsafeAssetsBeforeFetching_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::newRow("name with a folder") << u"..\\Startup\\evil.exe"_s << QString()
                                            << u"Installer file name is not a plain file name."_s;
        QTest::newRow("http elsewhere") << QString() << u"http://downloads.example.test/a.exe"_s
                                        << u"Installer address is not https."_s;
    }

    void refusesUnsafeAssetsBeforeFetching()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, url);
        QFETCH(QString, message);
        Fixture f;
        RemoteAppUpdateAsset asset = f.asset("x");
        if (!fileName.isEmpty())
            asset.fileName = fileName;
        if (!url.isEmpty())
            asset.url = url;
        QCOMPARE(drain(f.service.install(asset)), QList<AppUpdateProgress>{failedWith(message)});
        // Refusal happens before any request reaches the server.
        QVERIFY(f.server.requests().isEmpty());
    }

    void aStalledBodyFailsAtTheIdleLimit()
    {
        Fixture f;
        // Defaults are 30 s for the first answer and 60 s between pieces of data; the test lowers
        // the idle limit to 300 ms so a stall fails fast.
        QCOMPARE(f.service.downloadLimits().firstResponseTimeout, 30000ms);
        QCOMPARE(f.service.downloadLimits().idleTimeout, 60000ms);
        f.service.setDownloadLimits({.firstResponseTimeout = 5s, .idleTimeout = 300ms});
        const QByteArray body = installerBytes(10000);
        // The body stops after 2000 bytes without closing, so only the idle limit ends the
        // attempt.
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body).stalledAfter(2000));

        const QList<AppUpdateProgress> records = drain(f.service.install(f.asset(body)));
        QCOMPARE(records.last().state, AppUpdateState::failed);
        QVERIFY2(records.last().message->contains("no data for"_L1),
                 qPrintable(*records.last().message));
    }

    void aLateAnswerFailsAtTheFirstResponseLimit()
    {
        Fixture f;
        f.service.setDownloadLimits({.firstResponseTimeout = 300ms, .idleTimeout = 5s});
        // The answer comes only after 3 s against a 300 ms limit, so the single record is the
        // failure and no download record appears.
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes("x").delayed(3s));
        const QList<AppUpdateProgress> records = drain(f.service.install(f.asset("x")));
        QCOMPARE(records.size(), 1);
        QVERIFY2(records.first().message->contains("no answer within"_L1),
                 qPrintable(*records.first().message));
    }

    void cancellingDuringTheDownloadEndsAsCancelled()
    {
        Fixture f;
        const QByteArray body = installerBytes(10000);
        // The body stalls: only the cancel can end the attempt before the idle limit.
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body).stalledAfter(100));
        const AppUpdateSession session =
            f.service.install(f.asset(body, AppUpdateInstallerType::exe));
        // The first downloading record arrives before any body data, so exactly one record is read
        // before the cancel.
        QCOMPARE(readUntil(session, AppUpdateState::downloading).size(), 1);
        session.cancel();
        // A second cancel is harmless; the stream still ends once.
        session.cancel();
        const QList<AppUpdateProgress> rest = drain(session);
        // The last record reads cancelled as text, while the result below is the distinct
        // cancelled outcome.
        QCOMPARE(rest.last(), failedWith(u"cancelled"_s));
        // The outcome says cancelled; the record's text is only what the log shows.
        QCOMPARE(session.result(), std::optional(core::OperationResult::cancelled()));
        QVERIFY(f.processes.calls().isEmpty());
    }

    void cancellingAfterTheLastChunkEndsBeforeTheScript()
    {
        Fixture f;
        const QByteArray body = installerBytes(8192);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        const AppUpdateSession session =
            f.service.install(f.asset(body, AppUpdateInstallerType::exe));
        // Cancels from inside the reader as soon as a record reports the whole body, that is after
        // the last piece and before verifying ends.
        const QList<AppUpdateProgress> records = runTask(
            [](AppUpdateSession running, qint64 size) -> QCoro::Task<QList<AppUpdateProgress>> {
                QList<AppUpdateProgress> seen;
                while (const auto record = co_await running.next()) {
                    seen << *record;
                    if (record->state == AppUpdateState::downloading &&
                        record->receivedBytes == size)
                        running.cancel();
                }
                co_return seen;
            }(session, body.size()));
        QCOMPARE(records.last(), failedWith(u"cancelled"_s));
        QCOMPARE(session.result(), std::optional(core::OperationResult::cancelled()));
        // No installing record, no process and no script file: the cancel took effect before the
        // hand-over.
        for (const AppUpdateProgress &record : records)
            QVERIFY(record.state != AppUpdateState::installing);
        QVERIFY(f.processes.calls().isEmpty());
        QVERIFY(QDir(f.paths.temporary).entryList({u"*.ps1"_s}, QDir::Files).isEmpty());
    }

    // The folder of a failed attempt outlives it for a time and is removed once the manual clock
    // has moved 1800 s: at 1799 s it is still there, one second later it is gone.
    void removesTheFolderOfAFailedAttemptLater()
    {
        Fixture f;
        const QByteArray body = installerBytes(100);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        drain(f.service.install(f.asset(body)));
        QCOMPARE(updateFolders(f.paths.temporary).size(), 1);
        f.clock.advance(1799s);
        QCOMPARE(updateFolders(f.paths.temporary).size(), 1);
        f.clock.advance(1s);
        QCOMPARE(updateFolders(f.paths.temporary), QStringList());
    }

    void handsOverToPowerShellAndEnds()
    {
        Fixture f;
        const QByteArray body = installerBytes(50 * 1024);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        // The fake runner answers any PowerShell call with its default reply, so the start
        // succeeds.
        f.processes.expect(kPowershell, FakeProcessRunner::anyArguments()).reply({});
        RemoteAppUpdateAsset asset = f.asset(body, AppUpdateInstallerType::exe);
        asset.fileName = u"setup.exe"_s; // the label names the version

        const AppUpdateSession session = f.service.install(asset, u"0.27.0-210"_s);
        QCOMPARE(readUntil(session, AppUpdateState::installing).last().state,
                 AppUpdateState::installing);
        // The process call may come shortly after the installing record, so the count is polled.
        QTRY_COMPARE(f.processes.calls().size(), 1);

        const FakeProcessRunner::Call call = f.processes.calls().first();
        // PowerShell is started detached, without a profile, with execution policy Bypass, and
        // runs the script file by path.
        QCOMPARE(call.kind, FakeProcessRunner::CallKind::StartDetached);
        QCOMPARE(call.command.program, kPowershell);
        QCOMPARE(call.command.arguments, (QStringList{u"-NoProfile"_s, u"-ExecutionPolicy"_s,
                                                      u"Bypass"_s, u"-File"_s, f.scriptPath()}));
        // The folder has a blank, so the command line carries the path in quotes.
        QCOMPARE(AppUpdateService::windowsCommandLineArgument(call.command.arguments.last()),
                 u"\""_s + f.scriptPath() + u"\""_s);

        // The script file begins with a UTF-8 byte-order mark; the three bytes are cut before
        // decoding.
        QFile scriptFile(f.scriptPath());
        QVERIFY(scriptFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = scriptFile.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QString script = QString::fromUtf8(bytes.mid(3));
        const QString installerPath = f.paths.temporary + QLatin1Char('/') +
                                      updateFolders(f.paths.temporary).first() + u"/setup.exe"_s;
        // The installer path, expected version, digest, process id and result folder are each
        // written as one assignment line of the script.
        QVERIFY(script.contains(u"$installerPath = '"_s + installerPath + u"'\n"_s));
        QVERIFY(script.contains(u"$expectedVersion = '0.27.0.210'\n"_s));
        QVERIFY(script.contains(u"$expectedSha256 = '"_s + sha256Of(body) + u"'\n"_s));
        QVERIFY(script.contains(u"$processId = 4242\n"_s));
        const QString resultFolder = f.paths.temporary + u"/platform-app-updates"_s;
        QVERIFY(script.contains(u"$resultFolder = '"_s + resultFolder + u"'\n"_s));
        QVERIFY(script.contains(u"$failedMarker = Join-Path $resultFolder "_s));
        // The result folder must give no read, write or execute rights to group or others, and it
        // must belong to the effective user running the test.
        QCOMPARE(QFileInfo(resultFolder).permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                      QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(resultFolder).ownerId(), uint(::geteuid()));

        QVERIFY(f.exits.isEmpty());
        // The exit callback is due 700 ms after the hand-over; at 699 ms, with events processed
        // for 20 ms so a due timer could run, no exit has happened.
        f.clock.advance(699ms);
        processEventsFor(20ms);
        QVERIFY(f.exits.isEmpty());
        f.clock.advance(1ms);
        // At exactly 700 ms the service asks for exit code 0; the session then has no more records
        // and ends as succeeded.
        QTRY_COMPARE(f.exits, QList<int>{0});
        QCOMPARE(drain(session), QList<AppUpdateProgress>());
        QCOMPARE(session.result(), std::optional(core::OperationResult::succeeded()));
    }

    // Both ways that PowerShell is unavailable must fail the attempt with their own message and
    // never end the application.
    void doesNotEndWhenPowerShellCannotStart_data()
    {
        QTest::addColumn<bool>("systemRootKnown");
        QTest::addColumn<QString>("message");
        QTest::newRow("no system folder")
            << false << u"Cannot find Windows PowerShell: SystemRoot is not set."_s;
        QTest::newRow("start fails")
            << true << u"Cannot start Windows PowerShell for the update."_s;
    }

    void doesNotEndWhenPowerShellCannotStart()
    {
        QFETCH(bool, systemRootKnown);
        QFETCH(QString, message);
        Fixture f;
        // Either SystemRoot is removed, or PowerShell is found but its start is reported as
        // failed.
        if (!systemRootKnown)
            f.environment.unset(u"SystemRoot"_s);
        else
            f.processes.expect(kPowershell, FakeProcessRunner::anyArguments())
                .reply({.outcome = core::ProcessOutcome::FailedToStart});
        const QByteArray body = installerBytes(100);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));
        const QList<AppUpdateProgress> records =
            drain(f.service.install(f.asset(body, AppUpdateInstallerType::exe)));
        QCOMPARE(records.last(), failedWith(message));
        f.clock.advance(1s);
        // Even after a further second no exit is asked for, so the delayed exit is tied to a
        // successful start.
        QVERIFY(f.exits.isEmpty());
    }

    // SystemRoot comes before windir; a blank SystemRoot counts as unset; one trailing backslash
    // of the folder is not doubled; neither variable gives none.
    void findsPowerShellBelowTheSystemFolder_data()
    {
        QTest::addColumn<QString>("systemRoot");
        QTest::addColumn<QString>("windir");
        QTest::addColumn<QString>("expected"); // empty: none
        QTest::newRow("SystemRoot")
            << u"D:\\WINDOWS"_s << u"C:\\Windows"_s
            << u"D:\\WINDOWS\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
        QTest::newRow("windir") << QString() << u"E:\\Win\\"_s
                                << u"E:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
        QTest::newRow("blank SystemRoot")
            << u"  "_s << u"C:\\Windows"_s
            << u"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"_s;
        QTest::newRow("neither") << QString() << QString() << QString();
    }

    void findsPowerShellBelowTheSystemFolder()
    {
        QFETCH(QString, systemRoot);
        QFETCH(QString, windir);
        QFETCH(QString, expected);
        core::MemoryEnvironment environment;
        if (!systemRoot.isNull())
            environment.set(u"SYSTEMROOT"_s, systemRoot);
        if (!windir.isNull())
            environment.set(u"windir"_s, windir);
        const auto path = AppUpdateService::windowsPowershellPath(environment);
        QCOMPARE(path.value_or(QString()), expected);
    }

    // Rows follow the Windows command-line parsing rules: text with a blank or tab is put in
    // double quotes, an inner quote gets a backslash, and backslashes before a quote are doubled
    // plus one, so a\"b becomes "a\\\"b". A trailing backslash is doubled before the closing
    // quote.
    void quotesCommandLineArguments_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << u"C:\\Temp\\a.ps1"_s << u"C:\\Temp\\a.ps1"_s;
        QTest::newRow("blank") << u"C:\\My Temp\\a.ps1"_s << u"\"C:\\My Temp\\a.ps1\""_s;
        QTest::newRow("tab") << u"a\tb"_s << u"\"a\tb\""_s;
        QTest::newRow("quote") << u"say \"hi\""_s << u"\"say \\\"hi\\\"\""_s;
        QTest::newRow("backslash before a quote") << u"a\\\"b"_s << u"\"a\\\\\\\"b\""_s;
        QTest::newRow("trailing backslash") << u"C:\\My Temp\\"_s << u"\"C:\\My Temp\\\\\""_s;
    }

    void quotesCommandLineArguments()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(AppUpdateService::windowsCommandLineArgument(text), expected);
    }

    // Only a Program Files or Program Files (x86) folder asks for elevation, matched without
    // regard to case and with either separator; a folder merely named Programfiles does not.
    void decidesElevationByTheInstallFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("elevated");
        QTest::newRow("Program Files")
            << u"C:\\Program Files\\Trelvix Quorrel\\trelvix_quorrel.exe"_s << true;
        QTest::newRow("x86 with slashes")
            << u"c:/PROGRAM FILES (X86)/Q/trelvix_quorrel.exe"_s << true;
        QTest::newRow("local programs")
            << u"C:\\Users\\dev\\AppData\\Local\\Programs\\Q\\q.exe"_s << false;
        QTest::newRow("name only") << u"D:\\Programfiles\\q.exe"_s << false;
    }

    void decidesElevationByTheInstallFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, elevated);
        QCOMPARE(AppUpdateService::windowsRequiresElevation(path), elevated);
        const QString script = AppUpdateService::buildWindowsUpdateRelaunchScript(
            {path, 7, u"C:\\Temp\\setup.exe"_s, u"1.0.0.1"_s, u"ab"_s, u"C:\\Temp\\results"_s});
        // The elevation flag and the scope argument are both written from the same decision: an
        // elevated run passes no scope, a per-user run passes /CURRENTUSER. The RunAs line is
        // always present and acts only on the flag.
        QCOMPARE(script.contains(u"\n$requiresElevation = $true\n"_s), elevated);
        QCOMPARE(script.contains(u"\n$scopeArg = '/CURRENTUSER '\n"_s), !elevated);
        QCOMPARE(script.contains(u"\n$scopeArg = ''\n"_s), elevated);
        QVERIFY(script.contains(u"if ($requiresElevation) { $startInfo.Verb = 'RunAs' }"_s));
    }

    void theScriptMatchesItsGoldenText()
    {
        const QString script = AppUpdateService::buildWindowsUpdateRelaunchScript(
            {u"C:\\Program Files\\Trelvix Quorrel\\trelvix_quorrel.exe"_s, 5120,
             u"C:\\Users\\dev\\AppData\\Local\\Temp\\platform-app-update-Ab12Cd\\trelvix-quorrel-0.27.0-210.exe"_s,
             u"0.27.0.210"_s,
             u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s,
             u"C:\\Users\\dev\\AppData\\Local\\Temp\\platform-app-updates"_s});
        // The expected script is a data file next to the test.
        QFile golden(QFINDTESTDATA("data/windows_update_script.ps1"));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        const QString expected = QString::fromUtf8(golden.readAll());
        // On a difference the texts are compared line by line, so the failure shows the first line
        // that differs; the line counts are compared only after all shared lines matched.
        if (script != expected) {
            const QStringList actualLines = script.split(QLatin1Char('\n'));
            const QStringList expectedLines = expected.split(QLatin1Char('\n'));
            for (qsizetype i = 0; i < std::min(actualLines.size(), expectedLines.size()); ++i)
                QCOMPARE(actualLines[i], expectedLines[i]);
            QCOMPARE(actualLines.size(), expectedLines.size());
        }
    }

    // Each folder holds characters that could end a single-quoted literal or expand inside double
    // quotes: an apostrophe, typographic quotes, a $( ) sub-expression and double quotes.
    void scriptLiteralsCannotBeEndedEarly_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("ASCII quote") << u"C:\\Users\\O'Neil\\Apps"_s;
        QTest::newRow("typographic quotes") << u"C:\\Users\\a\u2018b\u2019c\u201Ad\u201Be"_s;
        QTest::newRow("sub-expression") << u"C:\\Users\\$(Remove-Item C:\\x)\\Apps"_s;
        QTest::newRow("double quotes") << u"C:\\Users\\\"; calc; \"\\Apps"_s;
    }

    void scriptLiteralsCannotBeEndedEarly()
    {
        QFETCH(QString, folder);
        const QString executable = folder + u"\\trelvix_quorrel.exe"_s;
        const QString installer = folder + u"\\setup.exe"_s;
        const QString script = AppUpdateService::buildWindowsUpdateRelaunchScript(
            {executable, 1, installer, u"1.2.3.4"_s, u"ab"_s, u"C:\\T\\results"_s});
        // No double quote may stand outside a literal, and every value line must equal the
        // powerShellQuoted form of its value.
        QCOMPARE(firstExpandingLine(script), QString());
        QVERIFY(script.contains(u"$appPath = "_s + core::powerShellQuoted(executable) + u"\n"_s));
        QVERIFY(script.contains(u"$installDir = "_s + core::powerShellQuoted(folder) + u"\n"_s));
        QVERIFY(
            script.contains(u"$installerPath = "_s + core::powerShellQuoted(installer) + u"\n"_s));
    }

    // The installer arguments are joined from literals and variables with +, so the folder and log
    // path never appear inside double-quoted PowerShell text; an unknown version is written as an
    // empty literal.
    void theScriptBuildsInstallerArgumentsByConcatenation()
    {
        const QString script = AppUpdateService::buildWindowsUpdateRelaunchScript(
            {u"C:\\Apps\\Q\\trelvix_quorrel.exe"_s, 1, u"C:\\T\\s.exe"_s, {}, u"ab"_s,
             u"C:\\T\\results"_s});
        QVERIFY(script.contains(
            u"$installerArgs = '/VERYSILENT /SUPPRESSMSGBOXES ' + $scopeArg + "
            u"'/FORCECLOSEAPPLICATIONS "
            "/NORESTART /LOG=\"' + $installLog + '\" /DIR=\"' + $installDir + '\"'\n"_s));
        QVERIFY(script.contains(u"$startInfo.Arguments = $installerArgs\n"_s));
        QVERIFY(script.contains(u"$expectedVersion = ''\n"_s));
    }

    // Each failure path writes its marker and exits with its own code; success writes the success
    // marker and starts the found application.
    void theScriptEndsWithItsExitCodes()
    {
        const QString script = AppUpdateService::buildWindowsUpdateRelaunchScript(
            {u"C:\\Apps\\Q\\trelvix_quorrel.exe"_s, 1, u"C:\\T\\s.exe"_s, u"1.0.0.2"_s, u"ab"_s,
             u"C:\\T\\results"_s});
        for (
            const QString &step :
            {u"Write-ResultLine 'UAC cancelled' $uacCancelledCode\n        Write-FailedMarker 'UAC cancelled' $uacCancelledCode\n        exit $uacCancelledCode"_s,
             u"Write-FailedMarker 'Installer failed' $installerExitCode\n        exit $installerExitCode"_s,
             u"Write-FailedMarker 'Installer did not replace the application' 1\n        exit 1"_s,
             u"Write-FailedMarker 'Installer checksum mismatch' 1\n        exit 1"_s,
             u"Write-SuccessMarker $found\n    Start-Process -FilePath $found\n    exit 0"_s,
             u"Write-FailedMarker 'Update script error' 1\n    exit 1"_s,
             u"$uacCancelledCode = 1223\n"_s}) {
            QVERIFY2(script.contains(step), qPrintable(step));
        }
        // The digest is checked again right before the installer starts.
        QVERIFY(script.indexOf("Get-FileHash"_L1) <
                script.indexOf("[System.Diagnostics.Process]::Start"_L1));
        // The script waits 2 s, then checks the digest, then starts the installer, in that order.
        QVERIFY(script.indexOf("Start-Sleep -Seconds 2"_L1) < script.indexOf("Get-FileHash"_L1));
    }

    // Rows trace the choice: a label with a dash or a dot gives a four-part version and wins over
    // the file name; a label without a build part takes the four-part version from the file name;
    // no usable label uses the name alone; neither gives empty text.
    void takesTheExpectedVersionFromTheCheck_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("label") << u"0.27.0-210"_s << u"setup-0.26.0-1.exe"_s << u"0.27.0.210"_s;
        QTest::newRow("label with a dot") << u"0.27.0.210"_s << u"setup.exe"_s << u"0.27.0.210"_s;
        QTest::newRow("label without build, name")
            << u"0.27.0"_s << u"setup-0.27.0-211.exe"_s << u"0.27.0.211"_s;
        QTest::newRow("no label, name") << QString() << u"setup_1.2.3.4.exe"_s << u"1.2.3.4"_s;
        QTest::newRow("neither") << u"beta"_s << u"setup.exe"_s << QString();
    }

    void takesTheExpectedVersionFromTheCheck()
    {
        QFETCH(QString, label);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        QCOMPARE(AppUpdateService::expectedFileVersion(label, fileName), expected);
    }

    void digestsAFileInPieces()
    {
        QTemporaryDir folder;
        // 3 MiB plus 17 bytes, so a file read in pieces ends with a short piece.
        const QByteArray bytes = installerBytes(3 * 1024 * 1024 + 17);
        QFile file(folder.filePath(u"big.bin"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        QCOMPARE(runTask(AppUpdateService::sha256ForFile(file.fileName())), sha256Of(bytes));

        QFile small(folder.filePath(u"abc"_s));
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("abc");
        small.close();
        // The digest of "abc" is compared with its known SHA-256 value, so the hex form of the
        // result is checked as well as the reading.
        QCOMPARE(runTask(AppUpdateService::sha256ForFile(small.fileName())),
                 u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
        // A file that does not exist raises core::Error instead of giving a digest.
        QVERIFY_THROWS_EXCEPTION(
            core::Error, runTask(AppUpdateService::sha256ForFile(folder.filePath(u"none"_s))));
    }

    // The result folder sits in the temporary folder and holds the log and both markers; with a
    // Windows temporary path the parts are joined with a backslash.
    void namesTheScriptFilesInTheirOwnFolder()
    {
        core::FixedPlatformPaths paths;
        paths.temporary = kWindowsTemp;
        const QString folder = kWindowsTemp + u"\\platform-app-updates"_s;
        QCOMPARE(AppUpdateService::windowsUpdateResultFolder(paths), folder);
        QCOMPARE(AppUpdateService::windowsUpdateResultLogPath(paths),
                 folder + u"\\platform-app-update-result.log"_s);
        QCOMPARE(AppUpdateService::windowsUpdateFailedMarkerPath(paths),
                 folder + u"\\platform-app-update-failed.json"_s);
        QCOMPARE(AppUpdateService::windowsUpdateSuccessMarkerPath(paths),
                 folder + u"\\platform-app-update-success.json"_s);
    }

    void readsMarkersOnlyFromThisUsersOwnFolder_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<bool>("read");
        // Only the case where the folder exists, belongs to this user and is not writable by
        // others gives a read; a link, a file, a shared or foreign folder, or a marker lying
        // directly in the temporary folder is not read.
        QTest::newRow("this user's folder") << u"mine"_s << true;
        QTest::newRow("another user's folder") << u"other user"_s << false;
        QTest::newRow("a folder others may write to") << u"shared"_s << false;
        QTest::newRow("a link in its place") << u"link"_s << false;
        QTest::newRow("a file in its place") << u"file"_s << false;
        QTest::newRow("only in the temporary folder itself") << u"old place"_s << false;
    }

    void readsMarkersOnlyFromThisUsersOwnFolder()
    {
        QFETCH(QString, setUp);
        QFETCH(bool, read);
        MemoryFileSystem files;
        core::FixedPlatformPaths paths;
        paths.temporary = kWindowsTemp;
        const QString folder = AppUpdateService::windowsUpdateResultFolder(paths);
        const QByteArray planted = R"({"exitCode": 1, "message": "Installer failed"})";
        QString plantedPath = AppUpdateService::windowsUpdateFailedMarkerPath(paths);
        using Ownership = MemoryFileSystem::Ownership;
        if (setUp == u"mine"_s) {
            files.addFolder(folder, Ownership::Mine);
        } else if (setUp == u"other user"_s) {
            files.addFolder(folder, Ownership::OtherUser);
        } else if (setUp == u"shared"_s) {
            files.addFolder(folder, Ownership::WritableByOthers);
        } else if (setUp == u"link"_s) {
            // Points at a folder the planter controls; the marker shows through it.
            files.addFolder(u"C:\\Planted"_s);
            files.addFolder(kWindowsTemp);
            files.createSymbolicLink(u"C:\\Planted"_s, folder);
        } else if (setUp == u"file"_s) {
            // The result folder's path is a file here, so the marker is put directly into the
            // temporary folder.
            files.addFile(folder, "x");
            plantedPath = kWindowsTemp + u"\\platform-app-update-failed.json"_s;
        } else {
            plantedPath = kWindowsTemp + u"\\platform-app-update-failed.json"_s;
        }
        files.addFile(plantedPath, planted);

        const std::optional<AppUpdateFailureInfo> failure =
            AppUpdateService::consumePendingUpdateFailure(files, paths);
        QCOMPARE(failure.has_value(), read);
        if (read) {
            QCOMPARE(failure->message, u"Installer failed"_s);
            // A marker that is read is also removed, so one failure is reported once.
            QVERIFY(!files.exists(plantedPath));
            return;
        }
        // Another user's file is neither believed nor touched.
        QCOMPARE(files.readFile(plantedPath), planted);
        QCOMPARE(AppUpdateService::consumePendingUpdateFailure(files, paths),
                 std::optional<AppUpdateFailureInfo>());
    }

    void refusesToHandOverWithAResultFolderOthersCanUse_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("everybody may write") << 0777 << false;
        QTest::newRow("group may write") << 0770 << false;
        // Handing a folder to another user needs root rights, so that row exists only when the
        // test runs as root.
        if (::geteuid() == 0)
            QTest::newRow("another user's") << 0700 << true;
    }

    void refusesToHandOverWithAResultFolderOthersCanUse()
    {
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        Fixture f;
        const QString folder = AppUpdateService::windowsUpdateResultFolder(f.paths);
        QVERIFY(QDir().mkpath(folder));
        const QByteArray name = QFile::encodeName(folder);
        // The folder is made in advance with the row's mode, so the service finds a folder that
        // others may write to or that another user owns.
        QCOMPARE(::chmod(name.constData(), mode_t(mode)), 0);
        if (foreign)
            QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        const QByteArray body = installerBytes(100);
        f.server.route("GET", kInstallerPath).reply(FixtureReply::bytes(body));

        const QList<AppUpdateProgress> records =
            drain(f.service.install(f.asset(body, AppUpdateInstallerType::exe)));
        QCOMPARE(records.last().state, AppUpdateState::failed);
        // The failure names the folder; no process is started, no script is written and no exit
        // follows.
        QVERIFY2(records.last().message->contains(folder), qPrintable(*records.last().message));
        QVERIFY(f.processes.calls().isEmpty());
        QVERIFY(!QFile::exists(f.scriptPath()));
        f.clock.advance(1s);
        QVERIFY(f.exits.isEmpty());
    }

    void readsTheLastAttemptsFailure_data()
    {
        QTest::addColumn<QByteArray>("failed");  // empty: no marker
        QTest::addColumn<QByteArray>("success"); // empty: no marker
        // Rows give the failure marker's text, an optional success marker's text, and what the
        // read should return.
        QTest::addColumn<std::optional<AppUpdateFailureInfo>>("expected");
        const auto failure = [](const char *message) {
            return std::optional(AppUpdateFailureInfo{QString::fromUtf8(message)});
        };
        // A byte-order mark, CRLF line ends and extra keys are accepted; only the message is
        // taken.
        QTest::newRow("with a byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\r\n  \"exitCode\": 1603,\r\n  \"message\": \"Installer "
                          "failed\",\r\n"
                          "  \"installLog\": \"C:\\\\T\\\\i.log\",\r\n  \"timestamp\": "
                          "\"2026-03-05T14:07:09.1200000+01:00\"\r\n}")
            << QByteArray() << failure("Installer failed");
        // An object without a message still counts as a failure, with the text unknown.
        QTest::newRow("no message")
            << QByteArray(R"({"exitCode": 1})") << QByteArray() << failure("unknown");
        // A marker that is not an object, not valid JSON, or has a text exitCode gives none.
        QTest::newRow("not an object") << QByteArray("[\"UAC cancelled\"]") << QByteArray()
                                       << std::optional<AppUpdateFailureInfo>();
        QTest::newRow("not JSON") << QByteArray("{\"message\": ") << QByteArray()
                                  << std::optional<AppUpdateFailureInfo>();
        QTest::newRow("exit code a text") << QByteArray(R"({"exitCode": "1", "message": "x"})")
                                          << QByteArray() << std::optional<AppUpdateFailureInfo>();
        // A script error is dropped when the success marker names a different executable, here
        // written in capitals with blanks around it.
        QTest::newRow("former executable")
            << QByteArray(R"({"exitCode": 1, "message": "Update script error"})")
            << QByteArray("\xEF\xBB\xBF{\"applicationExecutable\": \" C:/Program "
                          "Files/Q/Brinmoor_Application.EXE \"}")
            << std::optional<AppUpdateFailureInfo>();
        QTest::newRow("script error of this executable")
            << QByteArray(R"({"exitCode": 1, "message": "Update script error"})")
            << QByteArray(R"({"applicationExecutable": "C:\\Q\\trelvix_quorrel.exe"})")
            << failure("Update script error");
        // Any other failure is reported even with a different executable in the success marker,
        // and a success marker that cannot be parsed leaves the script error in place.
        QTest::newRow("other failure with former executable")
            << QByteArray(R"({"exitCode": 1223, "message": "UAC cancelled"})")
            << QByteArray(R"({"applicationExecutable": "C:\\Q\\brinmoor_application.exe"})")
            << failure("UAC cancelled");
        QTest::newRow("unreadable success marker")
            << QByteArray(R"({"message": "Update script error"})") << QByteArray("{{")
            << failure("Update script error");
    }

    void readsTheLastAttemptsFailure()
    {
        QFETCH(QByteArray, failed);
        QFETCH(QByteArray, success);
        QFETCH(std::optional<AppUpdateFailureInfo>, expected);
        MemoryFileSystem files;
        core::FixedPlatformPaths paths;
        paths.temporary = kWindowsTemp;
        const QString failedPath = AppUpdateService::windowsUpdateFailedMarkerPath(paths);
        const QString successPath = AppUpdateService::windowsUpdateSuccessMarkerPath(paths);
        files.addFile(failedPath, failed);
        if (!success.isEmpty())
            files.addFile(successPath, success);

        // Whatever the result, both markers are removed, so a second call finds nothing.
        QCOMPARE(AppUpdateService::consumePendingUpdateFailure(files, paths), expected);
        QVERIFY(!files.exists(failedPath));
        QVERIFY(!files.exists(successPath));
        QCOMPARE(AppUpdateService::consumePendingUpdateFailure(files, paths),
                 std::optional<AppUpdateFailureInfo>());
    }

    void leavesTheSuccessMarkerWithoutAFailure()
    {
        MemoryFileSystem files;
        core::FixedPlatformPaths paths;
        paths.temporary = kWindowsTemp;
        const QString successPath = AppUpdateService::windowsUpdateSuccessMarkerPath(paths);
        files.addFile(successPath, R"({"applicationExecutable": "C:\\Q\\trelvix_quorrel.exe"})");
        // With no failure marker, the success marker is left in place and nothing is returned.
        QCOMPARE(AppUpdateService::consumePendingUpdateFailure(files, paths),
                 std::optional<AppUpdateFailureInfo>());
        QVERIFY(files.exists(successPath));
    }
};

QTEST_GUILESS_MAIN(TestAppUpdateService)
#include "tst_app_update_service.moc"
