/*
 * Paints the palette background behind a single child that fills it through a margin-less layout;
 * a null child leaves only the painted background, and child() returns the pointer as given.
 */
#include "local_client_shell_background.h"

#include "app_colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace quorrel::core {

LocalClientShellBackground::LocalClientShellBackground(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
{
    setObjectName(QStringLiteral("local-client-shell-background"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void LocalClientShellBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

} // namespace quorrel::core
