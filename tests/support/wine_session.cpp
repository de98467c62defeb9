/*
 * Locates the wine fixture and the cross-built Windows tree that CTest names in environment
 * variables, and records a skip reason instead of failing when one of them is missing. The
 * constructor checks, in order, both variables, the built executable, the fixture's skip file and
 * then its env file. The export lines of the env file are laid over the system environment. start
 * and run launch a program under wine with that environment plus per-call extras; run waits up to
 * a limit and kills the process on timeout.
 */
#include "wine_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace quorrel::test {

namespace {

// Returns empty both for a missing file and for one holding only blanks, so callers treat both as
// having no content.
QString readTrimmed(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

} // namespace

WineSession::WineSession()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    m_tree = system.value(QStringLiteral("QUORREL_WIN32_TREE"));
    m_wineDir = system.value(QStringLiteral("QUORREL_WINE_DIR"));
    // A variable set to an empty value counts as unset, because value() also returns an empty
    // string for a missing key.
    if (m_tree.isEmpty() || m_wineDir.isEmpty()) {
        m_skipReason = QStringLiteral("QUORREL_WIN32_TREE or QUORREL_WINE_DIR is not set "
                                      "(run through ctest)");
        return;
    }
    if (!QFileInfo::exists(treeFile(QStringLiteral("bin/trelvix_quorrel.exe")))) {
        m_skipReason = QStringLiteral("the Windows tree %1 is not built (scripts/test builds it)")
                           .arg(m_tree);
        return;
    }
    // A non-empty skip file means the fixture could not start wine, and its text becomes the
    // reason.
    if (const QString reason = readTrimmed(m_wineDir + QStringLiteral("/skip")); !reason.isEmpty()) {
        m_skipReason = QStringLiteral("wine cannot start: ") + reason;
        return;
    }
    // The fixture's env file: lines of the form export NAME=value or NAME="value".
    QFile env(m_wineDir + QStringLiteral("/env"));
    if (!env.open(QIODevice::ReadOnly)) {
        m_skipReason = QStringLiteral("wine cannot start: the fixture wrote no %1")
                           .arg(env.fileName());
        return;
    }
    // Starting from the system environment keeps every variable the env file does not name; the
    // file only adds or overrides.
    m_environment = system;
    // Example: export WINEPREFIX="/tmp/p" sets WINEPREFIX to /tmp/p. The quotes are optional, the
    // value may not contain a quote, names use only upper-case letters and underscores, and any
    // other line is ignored.
    static const QRegularExpression line(QStringLiteral("^export ([A-Z_]+)=\"?([^\"]*)\"?$"));
    for (const QString &text : QString::fromUtf8(env.readAll()).split(QLatin1Char('\n'))) {
        // Trimming removes the CR of CR LF line ends and any surrounding blanks before the line is
        // matched.
        const QRegularExpressionMatch match = line.match(text.trimmed());
        if (match.hasMatch())
            m_environment.insert(match.captured(1), match.captured(2));
    }
}

QString WineSession::treeFile(const QString &relative) const
{
    return QDir(m_tree).filePath(relative);
}

QString WineSession::windowsPath(const QString &linuxPath)
{
    QString path = QFileInfo(linuxPath).absoluteFilePath();
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QStringLiteral("Z:") + path;
}

QProcessEnvironment WineSession::environment() const
{
    return m_environment;
}

std::unique_ptr<QProcess> WineSession::start(const QString &program, const QStringList &arguments,
                                             const QProcessEnvironment &extra,
                                             const QString &workingFolder) const
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = m_environment;
    // An extra entry replaces a session value that has the same name.
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    process->setProcessEnvironment(environment);
    if (!workingFolder.isEmpty())
        process->setWorkingDirectory(workingFolder);
    process->start(QStringLiteral("wine"), QStringList{program} + arguments);
    return process;
}

WineSession::Result WineSession::run(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &extra,
                                     std::chrono::milliseconds limit,
                                     const QString &workingFolder) const
{
    const std::unique_ptr<QProcess> process = start(program, arguments, extra, workingFolder);
    Result result;
    // If wine does not start in time, the default Result is returned: not finished, exit code -1
    // and no output.
    if (!process->waitForStarted(int(limit.count())))
        return result;
    // waitForFinished answers false for a program that ended already.
    result.finished = process->state() == QProcess::NotRunning ||
                      process->waitForFinished(int(limit.count()));
    if (!result.finished) {
        // Past the limit the process is killed and given up to 5 s to end so that its output can
        // still be read; finished stays false.
        process->kill();
        process->waitForFinished(5000);
    }
    // A crashed or killed process reports -1 instead of an exit code that would mean nothing.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // Both channels are read in full only after the process has ended.
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    return result;
}

} // namespace quorrel::test
