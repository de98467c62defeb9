#pragma once

class QWidget;

namespace quorrel::core {

// Exposes the widget to assistive tools as a heading named by its accessible name. Call before
// the widget is first shown.
void markAsAccessibleHeading(QWidget *widget);

} // namespace quorrel::core
