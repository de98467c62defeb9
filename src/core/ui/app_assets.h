#pragma once

#include <QString>

namespace quorrel::core {

// The application's assets folder (the copy of src/app/assets beside the application), set once
// by the application at start. Names are written as the program refers to them,
// "assets/branding/...", and resolve below that folder.
void setAppAssetsRoot(const QString &folder);
QString appAssetsRoot();

// The file of an asset name: "assets/branding/x.svg" gives "<root>/branding/x.svg". Empty when
// no root was set.
QString resolveAppAsset(const QString &assetName);

} // namespace quorrel::core
