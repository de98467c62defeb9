/*
 * Lays text out into at most a given number of lines, with the last one cut by an ellipsis, and
 * shows it in a widget whose height depends on its width. clampTextLines does the layout.
 * ClampedText calls it again for each size query and each paint, at the current width and font, so
 * nothing is kept between them.
 */
#include "clamped_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace quorrel::core {

QStringList clampTextLines(const QString &text, const QFont &font, int width, int maxLines)
{
    if (text.isEmpty() || maxLines <= 0)
        return {};
    width = std::max(width, 1);
    const QFontMetrics metrics(font);
    QString flat = text;
    // Newlines become line separators, which QTextLayout breaks at, so each source line starts a
    // new displayed line.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With maxLines 3 and text needing five lines, the first two lines are copied and the
        // third takes everything left, elided to the width. With maxLines 1, the first line takes
        // the whole text.
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest of the text, cut to fit.
            QString rest = flat.mid(line.textStart()).trimmed();
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << flat.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

ClampedText::ClampedText(int maxLines, QWidget *parent)
    : QWidget(parent)
    , m_maxLines(maxLines)
    , m_color(palette().color(QPalette::WindowText))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The text is painted rather than held by a child label, so assistive tools reach it through
    // the accessible name.
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedText::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QStringList ClampedText::displayedLines() const
{
    return clampTextLines(m_text, font(), width(), m_maxLines);
}

QSize ClampedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int natural = metrics.horizontalAdvance(m_text);
    return {natural, heightForWidth(natural)};
}

QSize ClampedText::minimumSizeHint() const
{
    // Zero lets layouts shrink the widget freely; a narrower width only wraps into more lines, up
    // to the maximum.
    return {0, 0};
}

int ClampedText::heightForWidth(int width) const
{
    const qsizetype lines = clampTextLines(m_text, font(), width, m_maxLines).size();
    // Two lines at a line spacing of 17 give 34; empty text gives 0.
    return int(lines) * QFontMetrics(font()).lineSpacing();
}

void ClampedText::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    int top = 0;
    for (const QString &line : displayedLines()) {
        painter.drawText(QRect(0, top, width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += metrics.lineSpacing();
    }
}

void ClampedText::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace quorrel::core
