/*
 * Turns an icon value into a one-colour pixmap or icon. Each icon's stroke fragment is wrapped in
 * a shared SVG header that sets the 24-unit view box and stroke style. The colour placeholder is
 * swapped for the requested colour, and Qt's SVG renderer paints the result onto a transparent
 * square pixmap. accountIcon builds both a 1x and a 2x pixmap, so the icon stays sharp on
 * high-density screens.
 */
#include "account_icons.h"

#include <QPainter>
#include <QSvgRenderer>

namespace quorrel::account {

namespace {

// Strokes on a 24-unit grid; "currentColor" is replaced by the requested colour.
const char *iconSource(AccountIcon icon)
{
    switch (icon) {
    case AccountIcon::close:
        return R"(<path d="M6 6l12 12M18 6L6 18"/>)";
    case AccountIcon::download:
        return R"(<path d="M12 4v11M7.5 10.5L12 15l4.5-4.5M5 19h14"/>)";
    case AccountIcon::install:
        return R"(<path d="M12 3v10M8 9l4 4 4-4"/><path d="M8 6H5a1 1 0 0 0-1 1v12a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1V7a1 1 0 0 0-1-1h-3"/>)";
    case AccountIcon::search:
        return R"(<circle cx="10.5" cy="10.5" r="6"/><path d="M15 15l5 5"/>)";
    case AccountIcon::business:
        return R"(<path d="M3 21h18M5 21V5a1 1 0 0 1 1-1h7a1 1 0 0 1 1 1v16M14 9h4a1 1 0 0 1 1 1v11"/><path d="M8 8h2M8 12h2M8 16h2M16.5 13h.01M16.5 17h.01"/>)";
    case AccountIcon::check:
        return R"(<path d="M5 12.5l4.5 4.5L19 7.5"/>)";
    }
    // Reached only for a value outside the enum; the empty fragment renders a fully transparent
    // pixmap.
    return "";
}

} // namespace

QPixmap accountIconPixmap(AccountIcon icon, const QColor &color, int size, qreal devicePixelRatio)
{
    const QByteArray svg =
        QByteArray(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" )"
                   R"(stroke="currentColor" stroke-width="1.8" stroke-linecap="round" )"
                   R"(stroke-linejoin="round">)") +
        iconSource(icon) + "</svg>";
    QByteArray coloured = svg;
    // The colour goes in as #rrggbb without alpha; its alpha is applied as painter opacity below
    // instead.
    coloured.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(coloured);
    // For example, size 20 at ratio 1.5 gives a 30-pixel square, and qMax keeps a zero or negative
    // product at one pixel.
    const int pixels = qMax(1, qRound(size * devicePixelRatio));
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(color.alphaF());
        renderer.render(&painter);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon accountIcon(AccountIcon icon, const QColor &color, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(accountIconPixmap(icon, color, size, ratio));
    return result;
}

} // namespace quorrel::account
