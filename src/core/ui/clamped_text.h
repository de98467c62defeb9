#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

namespace quorrel::core {

// The lines a text takes when wrapped at the width, at most maxLines of them; when it needs more,
// the last shown line ends in an ellipsis.
QStringList clampTextLines(const QString &text, const QFont &font, int width, int maxLines);

// A wrapped text of at most a few lines, cut with an ellipsis (QLabel can only cut one line).
class ClampedText final : public QWidget
{
    Q_OBJECT
public:
    explicit ClampedText(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    const QString &text() const { return m_text; }
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // What is painted at the current width.
    QStringList displayedLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    int m_maxLines;
    QString m_text;
    QColor m_color;
};

} // namespace quorrel::core
