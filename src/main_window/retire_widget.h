#pragma once

class QWidget;

namespace quorrel::main_window {

// Takes a widget out of its window at once and deletes it from the event loop. Views rebuild
// from signals that a click inside the old widget can raise, so it must outlive that click.
void retireWidget(QWidget *widget);

} // namespace quorrel::main_window
