#pragma once

#include <QWidget>

namespace quorrel::core {

// The page of the sign-in shell: the palette's background colour behind its one child, which
// fills it.
class LocalClientShellBackground final : public QWidget
{
    Q_OBJECT
public:
    explicit LocalClientShellBackground(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_child;
};

} // namespace quorrel::core
