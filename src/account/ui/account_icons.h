#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quorrel::account {

// The line icons of the account dialogs, drawn in one colour.
enum class AccountIcon {
    close,
    download, // an arrow into a tray
    install,  // an arrow into a box
    search,
    business, // an office building
    check,
};

// The icon as a pixmap of `size` logical pixels for the given device pixel ratio.
QPixmap accountIconPixmap(AccountIcon icon, const QColor &color, int size,
                          qreal devicePixelRatio = 1.0);
QIcon accountIcon(AccountIcon icon, const QColor &color, int size = 20);

} // namespace quorrel::account
