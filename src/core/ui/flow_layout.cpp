/*
 * Places a layout's items in rows that wrap when the width runs out, optionally centring each row.
 * All placement and measurement go through arrange: heightForWidth runs it without moving anything
 * to learn the height for a width, and setGeometry runs it again to set each item's rectangle.
 * sizeHint assumes every visible item on one row, and minimumSize is only the largest single
 * item's minimum, so a parent can narrow the layout down to one item per row. The layout owns its
 * items and deletes them when it is destroyed.
 */
#include "flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace quorrel::core {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing, bool centerRows)
    : QLayout(parent)
    , m_horizontalSpacing(horizontalSpacing)
    , m_verticalSpacing(verticalSpacing)
    , m_centerRows(centerRows)
{
    // Margins start at zero, so sizes count only items and spacing unless a caller sets margins
    // later.
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt removes the first item each time and returns null once the list is empty, which ends
    // the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Only the width of the rectangle matters; the zero height is never read.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // Hidden items count here too, unlike in sizeHint and arrange.
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // One row of everything.
    int width = 0;
    int height = 0;
    int shown = 0;
    for (const QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // Spacing is added only between shown items: hints 100 and 80 with spacing 8 give a width
        // of 188.
        width += hint.width() + (shown++ > 0 ? m_horizontalSpacing : 0);
        height = std::max(height, hint.height());
    }
    const QMargins margins = contentsMargins();
    return QSize(width + margins.left() + margins.right(),
                 height + margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int available = std::max(0, area.width());
    int y = area.y();
    int index = 0;
    const int total = int(m_items.size());
    while (index < total) {
        // Gather one row.
        QList<QLayoutItem *> row;
        int rowWidth = 0;
        int rowHeight = 0;
        for (; index < total; ++index) {
            QLayoutItem *item = m_items.at(index);
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int needed = rowWidth + (row.isEmpty() ? 0 : m_horizontalSpacing) + hint.width();
            // The first item of a row is always taken, even when it is wider than the area, so
            // each pass places at least one item; the break leaves index on the item that opens
            // the next row.
            if (!row.isEmpty() && needed > available)
                break;
            rowWidth = needed;
            rowHeight = std::max(rowHeight, hint.height());
            row.append(item);
        }
        // Reached only when every remaining item is empty.
        if (row.isEmpty())
            break;
        if (apply) {
            int x = area.x();
            if (m_centerRows)
                x += std::max(0, (available - rowWidth) / 2);
            for (QLayoutItem *item : row) {
                const QSize hint = item->sizeHint();
                // An item wider than the area is narrowed to fit, and each item is centred
                // vertically within its row's height.
                const int width = std::min(hint.width(), available);
                item->setGeometry(
                    QRect(x, y + (rowHeight - hint.height()) / 2, width, hint.height()));
                x += width + m_horizontalSpacing;
            }
        }
        y += rowHeight + m_verticalSpacing;
    }
    // The spacing after the last row is taken back: two 36 px rows with 12 px spacing end y at 96,
    // giving 84; no rows give 0.
    const int used = y == area.y() ? 0 : y - m_verticalSpacing - area.y();
    const QMargins margins = contentsMargins();
    return used + margins.top() + margins.bottom();
}

} // namespace quorrel::core
