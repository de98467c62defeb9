#pragma once

#include <QString>

namespace quorrel::core {

// What this computer is: operating system key ("windows", "linux", "macos"), processor
// architecture, host name and the signed-in user's name.
class PlatformInfo
{
public:
    virtual ~PlatformInfo() = default;
    virtual QString osKey() const = 0;
    virtual QString architecture() const = 0;
    virtual QString hostName() const = 0;
    virtual QString userName() const = 0;
};

class SystemPlatformInfo final : public PlatformInfo
{
public:
    QString osKey() const override;
    QString architecture() const override;
    QString hostName() const override;
    QString userName() const override;
};

struct FixedPlatformInfo final : PlatformInfo
{
    QString os = QStringLiteral("windows");
    QString arch = QStringLiteral("x86_64");
    QString host = QStringLiteral("DEV-PC");
    QString user = QStringLiteral("dev");
    QString osKey() const override { return os; }
    QString architecture() const override { return arch; }
    QString hostName() const override { return host; }
    QString userName() const override { return user; }
};

} // namespace quorrel::core
