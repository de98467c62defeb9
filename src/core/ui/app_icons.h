#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace quorrel::core {

// The program's line icons, drawn in one colour.
enum class AppIcon {
    close,
    download, // an arrow into a tray; also the downloads of the main window's header
    install,  // an arrow into a box
    search,
    business, // an office building
    check,
    folders,  // two stacked folders
    terminal, // a prompt in a window
    build,    // a wrench
    gear,
    openExternal, // an arrow out of a box
    help,         // a question mark in a circle
    refresh,
    logOut,
    add,
    addOrganization, // a building with a plus
    chevron,         // pointing down
    info,            // an i in a circle
    folder,
    trash,   // a bin with a lid: removing something
    warning, // an exclamation mark in a triangle
};

// The icon as a pixmap of `size` logical pixels for the given device pixel ratio.
QPixmap appIconPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon appIcon(AppIcon icon, const QColor &color, int size = 20);

} // namespace quorrel::core
