/*
 * Holds one process-wide assets folder in a function-local static and joins asset names onto it;
 * an empty root makes every lookup empty.
 */
#include "app_assets.h"

#include <QDir>

namespace quorrel::core {

namespace {

QString &root()
{
    static QString folder;
    return folder;
}

} // namespace

void setAppAssetsRoot(const QString &folder)
{
    root() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString appAssetsRoot()
{
    return root();
}

QString resolveAppAsset(const QString &assetName)
{
    if (root().isEmpty())
        return {};
    static const QString prefix = QStringLiteral("assets/");
    // Only one leading "assets/" is removed: "icons/a.png" is kept as it is and gives
    // "<root>/icons/a.png".
    const QString relative =
        assetName.startsWith(prefix) ? assetName.mid(prefix.size()) : assetName;
    return root() + QLatin1Char('/') + relative;
}

} // namespace quorrel::core
