#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class QProcess;

namespace quorrel::test {

// The wine prefix and X server of one CTest run (tests/windows/wine-fixture.sh) and the Windows
// tree (build/win32), for tests that run the cross-built programs. CTest hands over both folders
// in QUORREL_WINE_DIR and QUORREL_WIN32_TREE.
class WineSession
{
public:
    WineSession();

    // Why these tests cannot run here; empty when they can.
    QString skipReason() const { return m_skipReason; }

    // A file of the Windows tree, such as "bin/trelvix_quorrel.exe".
    QString treeFile(const QString &relative) const;
    // The Windows name of a Linux path (wine maps drive Z: to /).
    static QString windowsPath(const QString &linuxPath);

    // DISPLAY, WINEPREFIX, WINEDEBUG and the rest for a wine process.
    QProcessEnvironment environment() const;

    struct Result
    {
        bool finished = false; // false: killed at the limit
        int exitCode = -1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Runs `wine program arguments...` with the session's environment plus `extra`, in
    // `workingFolder` when given, and waits at most `limit`.
    Result run(const QString &program, const QStringList &arguments = {},
               const QProcessEnvironment &extra = {},
               std::chrono::milliseconds limit = std::chrono::seconds(60),
               const QString &workingFolder = {}) const;
    // The same, started and left running; the caller waits for it (with a limit) or kills it.
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments = {},
                                    const QProcessEnvironment &extra = {},
                                    const QString &workingFolder = {}) const;

private:
    QString m_tree;
    QString m_wineDir;
    QString m_skipReason;
    QProcessEnvironment m_environment;
};

} // namespace quorrel::test
