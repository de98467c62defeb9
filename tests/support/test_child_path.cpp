/*
 * Builds the helper program's path from QUORREL_TEST_HELPERS, adding .exe on Windows; an unset or
 * empty variable yields an empty path.
 */
#include "test_child_path.h"

#include <QDir>

namespace quorrel::test {

QString testChildProgram()
{
    const QString folder = qEnvironmentVariable("QUORREL_TEST_HELPERS");
    if (folder.isEmpty())
        return {};
#ifdef Q_OS_WIN
    return QDir(folder).filePath(QStringLiteral("quorrel_test_child.exe"));
#else
    return QDir(folder).filePath(QStringLiteral("quorrel_test_child"));
#endif
}

} // namespace quorrel::test
