#pragma once

class QWidget;

namespace quorrel::core {

// Exposes the widget to assistive tools as a heading named by its accessible name. Call before
// its accessible name is set and before it is shown: an interface made earlier is kept.
void markAsAccessibleHeading(QWidget *widget);

// Exposes a painted choice among several as a radio button, checked while the widget's
// "selected" property is true. Call before its accessible name is set and before it
// is shown.
void markAsAccessibleRadioOption(QWidget *widget);

} // namespace quorrel::core
