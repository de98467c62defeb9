/*
 * Keeps one process-wide version and build number, parsed from a "<version>+<build>" product
 * version string. initialize() reads the compiled-in record once, initializeFrom() sets the values
 * directly, and until either runs the getters return the defaults.
 */
#include "app_version_info.h"

#include "core/build_settings_values.h"

namespace quorrel::core {

namespace {

QString defaultVersion()
{
    return QStringLiteral("0.0.0");
}

QString defaultBuildNumber()
{
    return QStringLiteral("0");
}

struct VersionValues
{
    QString version = defaultVersion();
    QString buildNumber = defaultBuildNumber();
    bool read = false;
};

VersionValues &values()
{
    // A function-local static created at first use, so every call shares one record.
    static VersionValues current;
    return current;
}

QString orDefault(const QString &value, const QString &fallback)
{
    // A blank half falls back, while a non-blank half is kept untrimmed, so " 1.2 " stays with its
    // spaces.
    return value.trimmed().isEmpty() ? fallback : value;
}

} // namespace

void AppVersionInfo::initialize()
{
    // Once values are read, this never overwrites what initializeFrom() set.
    if (values().read)
        return;
    // Here the record is the one compiled in; the Windows host hands over the version resource.
    initializeFrom(QStringLiteral(QUORREL_PRODUCT_VERSION));
}

void AppVersionInfo::initializeFrom(const QString &productVersion)
{
    // Splits at the first '+': "2.3.1+456" gives "2.3.1" and "456", while "2.3.1" alone gives an
    // empty build that becomes "0".
    const qsizetype plus = productVersion.indexOf(QLatin1Char('+'));
    const QString version = plus < 0 ? productVersion : productVersion.left(plus);
    const QString build = plus < 0 ? QString() : productVersion.mid(plus + 1);
    values() = {orDefault(version, defaultVersion()), orDefault(build, defaultBuildNumber()), true};
}

bool AppVersionInfo::isInitialized()
{
    return values().read;
}

QString AppVersionInfo::version()
{
    return values().version;
}

QString AppVersionInfo::buildNumber()
{
    return values().buildNumber;
}

QString AppVersionInfo::versionLabel()
{
    const VersionValues &current = values();
    // A build of "0", default or written, gets no suffix: "2.3.1+0" is labelled "2.3.1".
    if (current.buildNumber == defaultBuildNumber())
        return current.version;
    return current.version + QLatin1Char('-') + current.buildNumber;
}

void AppVersionInfo::resetForTesting()
{
    // Restores the defaults and sets read back to false.
    values() = {};
}

} // namespace quorrel::core
