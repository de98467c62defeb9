#include "accessible_heading.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace quorrel::core {

namespace {

constexpr char kHeadingProperty[] = "quorrelAccessibleHeading";

QAccessibleInterface *headingFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->property(kHeadingProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Heading);
}

} // namespace

void markAsAccessibleHeading(QWidget *widget)
{
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kHeadingProperty, true);
}

} // namespace quorrel::core
