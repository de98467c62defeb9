/*
 * Turns named line icons and caller-supplied SVG shapes into pixmaps of one colour. iconSource
 * maps each AppIcon to SVG fragments. strokeIconPixmap wraps a fragment in an SVG document with
 * round strokes and a 24-by-24 view box, colours it, renders it at the requested size and device
 * pixel ratio, and keeps the result in the global QPixmapCache. appIconPixmap and appIcon only
 * pick the fragment and, for appIcon, the two ratios. Every pixmap therefore goes through that
 * cache, which, like QPixmapCache itself, must be used from the GUI thread.
 */
#include "app_icons.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace quorrel::core {

namespace {

// Strokes on a 24-unit grid; "currentColor" is replaced by the requested colour.
const char *iconSource(AppIcon icon)
{
    switch (icon) {
    case AppIcon::close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case AppIcon::download:
        return R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19h14"/>)";
    case AppIcon::install:
        return R"(<path d="M12 3v10M8 9l4 4 4-4"/><path d="M8 6H5a1 1 0 0 0-1 1v12a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1V7a1 1 0 0 0-1-1h-3"/>)";
    case AppIcon::search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case AppIcon::business:
        return R"(<path d="M3 21h18M5 21V5a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v16M14 9h4a1 1 0 0 1 1 1v11"/><path d="M8 8h2M8 12h2M8 16h2M16.5 13h.01M16.5 17h.01"/>)";
    case AppIcon::check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    case AppIcon::folders:
        return R"(<path d="M7 8V6a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1h-2"/><path d="M3 10a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/>)";
    case AppIcon::terminal:
        return R"(<rect x="3" y="4.5" width="18" height="15" rx="2"/><path d="M7 10l3 2.5L7 15M12.5 15.5H17"/>)";
    case AppIcon::build:
        return R"(<path d="M14.5 6.5a4 4 0 0 0 5 5l-8.5 8.5a2.1 2.1 0 0 1-3-3l8.5-8.5a4 4 0 0 0-2-2zM14.5 6.5a4 4 0 0 1 5-3l-2.5 2.5.5 2 2 .5 2.5-2.5a4 4 0 0 1-3 5"/>)";
    case AppIcon::gear:
        return R"(<circle cx="12" cy="12" r="3"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1"/><circle cx="12" cy="12" r="6.5"/>)";
    case AppIcon::openExternal:
        return R"(<path d="M14 4h6v6M20 4l-9 9"/><path d="M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"/>)";
    case AppIcon::help:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.6v.6M12 17h.01"/>)";
    case AppIcon::refresh:
        return R"(<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4v4h-4"/>)";
    case AppIcon::logOut:
        return R"(<path d="M10 4H6a1 1 0 0 0-1 1v14a1 1 0 0 0 1 1h4M15 8l4 4-4 4M19 12H9.5"/>)";
    case AppIcon::add:
        return R"(<path d="M12 5v14M5 12h14"/>)";
    case AppIcon::addOrganization:
        return R"(<path d="M3 21h11M5 21V5a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v16"/><path d="M8 8h2M8 12h2M8 16h2M19 12v7M15.5 15.5h7"/>)";
    case AppIcon::chevron:
        return R"(<path d="M7 10l5 5 5-5"/>)";
    case AppIcon::mergeType:
        return R"(<path d="M7 3v4.5a5 5 0 0 0 2 4l3 2.3a5 5 0 0 1 2 4V21M17 3v4.5a5 5 0 0 1-2 4l-1 .8M4.5 5.5L7 3l2.5 2.5M14.5 5.5L17 3l2.5 2.5"/>)";
    case AppIcon::cup:
        return R"(<path d="M5 9h11v5a5 5 0 0 1-5 5h-1a5 5 0 0 1-5-5zM16 10.5h1.5a2.5 2.5 0 0 1 0 5H16M4 21h13M8.5 3.5v2.5M12 3.5v2.5"/>)";
    case AppIcon::hub:
        return R"(<circle cx="12" cy="12" r="2.5"/><circle cx="12" cy="4" r="1.5"/><circle cx="12" cy="20" r="1.5"/><circle cx="5" cy="8" r="1.5"/><circle cx="19" cy="8" r="1.5"/><circle cx="5" cy="16" r="1.5"/><circle cx="19" cy="16" r="1.5"/><path d="M12 5.5v4M12 14.5v4M6.3 8.8l3.5 2M14.2 13.2l3.5 2M6.3 15.2l3.5-2M14.2 10.8l3.5-2"/>)";
    case AppIcon::box:
        return R"(<path d="M4 8h16v11a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1zM3 4h18v4H3zM10 12h4"/>)";
    case AppIcon::layers:
        return R"(<path d="M12 3l9 5-9 5-9-5zM3 12l9 5 9-5M3 16l9 5 9-5"/>)";
    case AppIcon::bird:
        return R"(<path d="M4 14c3 0 5-2 6-5 1-3 3-5 6-5a3 3 0 0 1 3 3l2 1-2 1c0 6-5 10-11 10l-2 1 1-3z"/><path d="M15.5 7h.01"/>)";
    case AppIcon::script:
        return R"(<rect x="3" y="3" width="18" height="18" rx="2"/><path d="M10 8v6.5a2 2 0 0 1-3.5 1.3M17 9a2 2 0 0 0-3 .5c-.7 1.5 3.7 1.8 3 4a2 2 0 0 1-3.5.5"/>)";
    case AppIcon::globe:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c2.5 2.5 3.5 5.5 3.5 9s-1 6.5-3.5 9c-2.5-2.5-3.5-5.5-3.5-9s1-6.5 3.5-9z"/>)";
    case AppIcon::code:
        return R"(<path d="M8.5 7L3.5 12l5 5M15.5 7l5 5-5 5"/>)";
    case AppIcon::chatBubble:
        return R"(<path d="M5 4h14a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H9l-5 4V6a2 2 0 0 1 1-2z"/>)";
    case AppIcon::sparkles:
        return R"(<path d="M10 4l1.8 4.7L16.5 10.5l-4.7 1.8L10 17l-1.8-4.7L3.5 10.5l4.7-1.8zM18 14l.9 2.1L21 17l-2.1.9L18 20l-.9-2.1L15 17l2.1-.9zM18 3l.6 1.4L20 5l-1.4.6L18 7l-.6-1.4L16 5l1.4-.6z"/>)";
    case AppIcon::pointerClick:
        return R"(<path d="M11 11l9 3.5-4 1.5-1.5 4z"/><path d="M7.5 15a5.5 5.5 0 1 1 7.5-7.5M5 18.5A9 9 0 1 1 18.5 5"/>)";
    case AppIcon::rocket:
        return R"(<path d="M12 15l-3-3c1.5-5 5-8.5 11-9-.5 6-4 9.5-9 11z"/><path d="M9 12H5l3-4h4M12 15v4l4-3v-4M6.5 16.5C5 17 4.5 19 4.5 19.5c.5 0 2.5-.5 3-2"/><path d="M15.5 8.5h.01"/>)";
    case AppIcon::developerMode:
        return R"(<path d="M7 6V4a1 1 0 0 1 1-1h8a1 1 0 0 1 1 1v2M7 18v2a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1v-2M9 9l-3 3 3 3M15 9l3 3-3 3"/>)";
    case AppIcon::android:
        return R"(<path d="M5 18v-4a7 7 0 0 1 14 0v4z"/><path d="M7.5 8.5L6 6M16.5 8.5L18 6M9.5 13.5h.01M14.5 13.5h.01"/>)";
    case AppIcon::phone:
        return R"(<rect x="6.5" y="2.5" width="11" height="19" rx="2"/><path d="M11 18.5h2"/>)";
    case AppIcon::inventory:
        return R"(<path d="M4 4h16v5H4zM5 9v10a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V9M10 13h4"/>)";
    case AppIcon::extension:
        return R"(<path d="M5 8h3a2 2 0 1 1 4 0h3v3a2 2 0 1 1 0 4v4a1 1 0 0 1-1 1h-3.5a2 2 0 1 0-4 0H5a1 1 0 0 1-1-1v-3.5a2 2 0 1 0 0-4V9a1 1 0 0 1 1-1z"/>)";
    case AppIcon::checkCircle:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.7 2.7L16.2 9.5"/>)";
    case AppIcon::errorCircle:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 7.5v5.5M12 16.5h.01"/>)";
    case AppIcon::systemUpdate:
        return R"(<rect x="6" y="2.5" width="12" height="19" rx="2"/><path d="M12 7v7.5M9 11.5l3 3 3-3"/>)";
    case AppIcon::play:
        return R"(<path d="M8 5.5v13l10-6.5z"/>)";
    case AppIcon::link:
        return R"(<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>)";
    case AppIcon::block:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M5.6 5.6l12.8 12.8"/>)";
    case AppIcon::lock:
        return R"(<rect x="5" y="10.5" width="14" height="10" rx="2"/><path d="M8 10.5V7.5a4 4 0 0 1 8 0v3M12 14.5v2"/>)";
    case AppIcon::filterList:
        return R"(<path d="M4 7h16M7 12h10M10 17h4"/>)";
    case AppIcon::info:
        return R"(<circle cx="12" cy="12" r="9"/><path d="M12 11v5.5M12 7.5h.01"/>)";
    case AppIcon::folder:
        return R"(<path d="M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z"/>)";
    case AppIcon::trash:
        return R"(<path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 12a1 1 0 0 0 1 1h7a1 1 0 0 0 1-1l1-12M10 11v5.5M14 11v5.5"/>)";
    case AppIcon::warning:
        return R"(<path d="M10.3 4.7L2.9 17.5a2 2 0 0 0 1.7 3h14.8a2 2 0 0 0 1.7-3L13.7 4.7a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4.5M12 17h.01"/>)";
    case AppIcon::moreHorizontal:
        return R"(<circle cx="5.5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="18.5" cy="12" r="1"/>)";
    }
    // Reached only for a value not named in the switch; the empty shapes give an SVG with nothing
    // drawn, so the pixmap stays fully transparent.
    return "";
}

} // namespace

QPixmap appIconPixmap(AppIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    // Passes the fragment straight on. The cache key holds the fragment's text, so
    // strokeIconPixmap called with identical shapes shares the same cached pixmap.
    return strokeIconPixmap(iconSource(icon), color, size, devicePixelRatio);
}

QPixmap strokeIconPixmap(const char *shapes, const QColor &color, int size, qreal devicePixelRatio)
{
    // Views ask for their icons on every paint; reading and drawing the SVG each time took a
    // good part of a frame. The key holds everything the picture is made from, so a cached one
    // is never out of date.
    const QString key =
        QStringLiteral("quorrel-stroke-icon:%1:%2:%3:%4")
            .arg(QString::number(quint64(color.rgba64()), 16), QString::number(size),
                 QString::number(devicePixelRatio, 'g', 17), QString::fromLatin1(shapes));
    QPixmap cached;
    // The key writes the colour as a 64-bit RGBA value in hex, so two colours differing only in
    // alpha get separate entries. The ratio is written with 17 significant digits, so nearby
    // ratios never share an entry. The cache is global and bounded, so an entry can be evicted; a
    // miss just redraws below.
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The root element sets fill none and the stroke style once, so fragments give only geometry;
    // a shape that sets its own fill or stroke overrides these for itself.
    const QByteArray svg =
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                   R"(stroke="currentColor" stroke-width="1.8" stroke-linecap="round" )"
                   R"(stroke-linejoin="round">)") +
        shapes + "</svg>";
    QByteArray coloured = svg;
    // The name is #rrggbb without alpha; the alpha is applied through painter opacity below
    // instead. Every occurrence of the word is replaced, both in the wrapper and in the fragment.
    coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    // Logical size times ratio, rounded: 20 at 1.5 gives 30 pixels, and 13 at 1.5 gives 19.5,
    // rounded to 20. A size of 0 still gives a 1-pixel square, so the pixmap is never null.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    // A new QPixmap holds undefined contents, so it is cleared to transparent before drawing.
    pixmap.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it has finished with the pixmap before the ratio
        // is set and the pixmap is cached and returned.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // Alpha 128 of 255 gives an opacity of about 0.5 for the whole render.
        painter.setOpacity(color.alphaF());
        // Called with no target rectangle, render scales the 24-unit view box to the whole pixmap.
        renderer.render(&painter);
    }
    // With the ratio set, a 40-pixel pixmap at ratio 2 paints as 20 logical pixels, the size that
    // was asked for.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon appIcon(AppIcon icon, const QColor &color, int size)
{
    QIcon result;
    // Two pixmaps of the same logical size, at ratios 1 and 2, so the icon has a sharper one on
    // high-density screens. After the first call with the same colour and size, each comes from
    // the cache.
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(appIconPixmap(icon, color, size, ratio));
    return result;
}

} // namespace quorrel::core
