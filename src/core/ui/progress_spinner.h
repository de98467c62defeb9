#pragma once

#include <QColor>
#include <QWidget>

namespace quorrel::core {

class ShownPhaseLoop;

// A small circular progress indicator: an arc that turns and breathes while the spinner is
// shown; hidden, it keeps no animation running. Its colour is the palette's primary unless one
// is set.
class ProgressSpinner final : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressSpinner(int diameter = 24, QWidget *parent = nullptr);
    ~ProgressSpinner() override;

    void setColor(const QColor &color);
    bool isSpinning() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_diameter;
    QColor m_color;
    qreal m_phase = 0;
    ShownPhaseLoop *m_loop;
};

} // namespace quorrel::core
