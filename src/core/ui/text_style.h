#pragma once

#include <QFont>
#include <QString>

class QColor;
class QLabel;
class QWidget;

namespace quorrel::core {

// The widget's text in the given colour (its palette's window text).
void setTextColor(QWidget *widget, const QColor &color);

// A wrapping plain-text label; a pixel size of 0 keeps the inherited size.
QLabel *makeTextLabel(const QString &text, int pixelSize, QFont::Weight weight,
                      QWidget *parent = nullptr);

} // namespace quorrel::core
