/*
 * Two label helpers: one sets a widget's text colour through its palette, the other builds a
 * wrapping plain-text label with a given pixel size and weight.
 */
#include "text_style.h"

#include <QLabel>
#include <QPalette>

namespace quorrel::core {

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    // Only the WindowText role of the copied palette changes; every other role keeps the widget's
    // current value.
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel *makeTextLabel(const QString &text, int pixelSize, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    // Plain text means the string is never read as rich text or markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

} // namespace quorrel::core
