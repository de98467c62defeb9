#pragma once

#include <QString>

namespace quorrel::core {

// Well-known folders of this computer. An unknown folder is an empty text.
class PlatformPaths
{
public:
    virtual ~PlatformPaths() = default;
    // Roaming application data: the known folder on Windows, the XDG config folder on Linux.
    virtual QString roamingAppDataFolder() const = 0;
    virtual QString homeFolder() const = 0;
    virtual QString temporaryFolder() const = 0;
    // ".exe" on Windows, empty elsewhere.
    virtual QString executableSuffix() const = 0;
};

class SystemPlatformPaths final : public PlatformPaths
{
public:
    QString roamingAppDataFolder() const override;
    QString homeFolder() const override;
    QString temporaryFolder() const override;
    QString executableSuffix() const override;
};

// Fixed folders for tests.
struct FixedPlatformPaths final : PlatformPaths
{
    QString roaming;
    QString home;
    QString temporary;
    QString suffix;
    QString roamingAppDataFolder() const override { return roaming; }
    QString homeFolder() const override { return home; }
    QString temporaryFolder() const override { return temporary; }
    QString executableSuffix() const override { return suffix; }
};

} // namespace quorrel::core
