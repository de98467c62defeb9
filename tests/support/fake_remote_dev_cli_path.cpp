/*
 * Finds the fake remote-dev programs for tests, writes the scenario file they read and reads back
 * the JSON-lines record they append to. fakeRemoteDevCliProgram builds on fakeRemoteDevCliFolder.
 * waitForFakeRemoteDevEvents polls fakeRemoteDevEvents, which filters readFakeRemoteDevRecord,
 * from inside the event loop, so queued events keep being delivered while it waits.
 * freeLoopbackPort supplies a port the caller can pass to a listening program.
 */
#include "fake_remote_dev_cli_path.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTcpServer>
#include <QTest>

namespace quorrel::test {

namespace {

constexpr char kFolderBelowHelpers[] = "fake_remote_dev_cli/bin";

} // namespace

// Tries the folder under QUORREL_TEST_HELPERS first, then the one relative to the test program;
// the first that exists as a directory is returned with any ./.. parts cleaned.
QString fakeRemoteDevCliFolder()
{
    QStringList candidates;
    const QString helpers = qEnvironmentVariable("QUORREL_TEST_HELPERS");
    if (!helpers.isEmpty())
        candidates << QDir(helpers).filePath(QLatin1String(kFolderBelowHelpers));
    // A test program run by hand lives in <build>/tests, the helpers in <build>/tests/support.
    candidates << QDir(QCoreApplication::applicationDirPath())
                      .filePath(QLatin1String("support/") + QLatin1String(kFolderBelowHelpers));
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(candidate).isDir())
            return QDir::cleanPath(candidate);
    }
    return {};
}

QString fakeRemoteDevCliProgram(QStringView name)
{
    const QString folder = fakeRemoteDevCliFolder();
    if (folder.isEmpty())
        return {};
#ifdef Q_OS_WIN
    // QDir::filePath only joins the parts, so the returned program path is not checked for
    // existence.
    return QDir(folder).filePath(name.toString() + QLatin1String(".exe"));
#else
    return QDir(folder).filePath(name.toString());
#endif
}

bool writeFakeRemoteDevScenario(const QString &path, const QJsonObject &scenario)
{
    // QSaveFile writes to a temporary file and renames it on commit, so a reader sees either the
    // old contents or the whole new file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
    return file.commit();
}

QList<QJsonObject> readFakeRemoteDevRecord(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> events;
    // The newline after the last event leaves an empty final piece, and a line still being written
    // may be partial; fromJson fails on both, so they are skipped like any line that is not an
    // object.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            events.append(document.object());
    }
    return events;
}

QList<QJsonObject> fakeRemoteDevEvents(const QString &recordPath, QStringView event)
{
    QList<QJsonObject> matching;
    const QList<QJsonObject> events = readFakeRemoteDevRecord(recordPath);
    for (const QJsonObject &candidate : events) {
        if (candidate.value(QLatin1String("event")).toString() == event)
            matching.append(candidate);
    }
    return matching;
}

QList<QJsonObject> waitForFakeRemoteDevEvents(const QString &recordPath, QStringView event,
                                              qsizetype count, std::chrono::milliseconds limit)
{
    QList<QJsonObject> found;
    // On time-out the caller sees fewer events than it asked for.
    [[maybe_unused]] const bool complete = QTest::qWaitFor(
        [&] {
            // Every poll re-reads and re-parses the whole record file.
            found = fakeRemoteDevEvents(recordPath, event);
            return found.size() >= count;
        },
        static_cast<int>(limit.count()));
    return found;
}

quint16 freeLoopbackPort()
{
    // The probe closes when it goes out of scope, so the port is only known free at that moment;
    // another process can take it before the caller uses it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace quorrel::test
