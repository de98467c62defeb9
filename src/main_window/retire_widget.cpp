/*
 * A null widget is ignored; any other is hidden, unparented and queued with deleteLater.
 */
#include "main_window/retire_widget.h"

#include <QWidget>

namespace quorrel::main_window {

void retireWidget(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace quorrel::main_window
