#pragma once

#include <QAbstractButton>

namespace quorrel::core {

// An on/off switch in the theme's switch colours (thumb and track, on and off), with an
// optional label after it. Checkable; its accessible name is the label.
class SwitchButton final : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int trackWidth = 36;
    static constexpr int trackHeight = 20;

    explicit SwitchButton(const QString &label = {}, QWidget *parent = nullptr);
    ~SwitchButton() override;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

} // namespace quorrel::core
