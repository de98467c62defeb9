/*
 * The message joins the prefix, the tool name and the executable in parentheses; both parts also
 * stay available through the accessors.
 */
#include "quorrel_install_failure.h"

namespace quorrel::core {

QuorrelInstallFailure::QuorrelInstallFailure(QString toolName, QString executable)
    : Error(QStringLiteral("Trelvix Quorrel: Installation fehlgeschlagen \u2013 ") + toolName +
            QStringLiteral(" (") + executable + QLatin1Char(')'))
    , m_toolName(std::move(toolName))
    , m_executable(std::move(executable))
{}

} // namespace quorrel::core
