#pragma once

#include "core/errors.h"

namespace quorrel::core {

// The error the crash-report service receives for an install or uninstall task that failed.
class QuorrelInstallFailure final : public Error
{
public:
    // toolName: the task's display name; executable: the executable key of its tool.
    QuorrelInstallFailure(QString toolName, QString executable);

    const QString &toolName() const noexcept { return m_toolName; }
    const QString &executable() const noexcept { return m_executable; }
    QString typeName() const override { return QStringLiteral("QuorrelInstallFailure"); }

private:
    QString m_toolName;
    QString m_executable;
};

} // namespace quorrel::core
