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
    mergeType,       // two lines joining into one
    cup,             // a coffee cup
    hub,             // a centre joined to six points
    box,             // a storage box with a lid
    layers,          // stacked sheets
    bird,            // a small bird
    script,          // "JS" in a frame
    globe,           // a web page's globe
    code,            // angle brackets
    chatBubble,
    sparkles,
    pointerClick, // an arrow pointing into rings
    rocket,
    developerMode, // a phone with brackets
    android,       // a robot head with antennae
    phone,
    inventory, // a box with a label
    extension, // a puzzle piece
    checkCircle,
    errorCircle,  // an exclamation mark in a circle
    systemUpdate, // a phone with an arrow down
    play,
    link,
    block, // a circle with a slash
    lock,
    filterList, // three lines getting shorter
    info,       // an i in a circle
    folder,
    trash,          // a bin with a lid: removing something
    warning,        // an exclamation mark in a triangle
    moreHorizontal, // three dots in a row
};

// The icon as a pixmap of `size` logical pixels for the given device pixel ratio.
QPixmap appIconPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon appIcon(AppIcon icon, const QColor &color, int size = 20);
// SVG shapes drawn as the icons are: round strokes on a 24-unit grid in the given colour. For
// icons a view keeps for itself.
QPixmap strokeIconPixmap(const char *shapes, const QColor &color, int size,
                         qreal devicePixelRatio = 1.0);

} // namespace quorrel::core
