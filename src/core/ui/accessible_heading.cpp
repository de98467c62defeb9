/*
 * Lets widgets take an accessibility role by storing the role as an int in a dynamic property,
 * which a factory installed on first use turns into an interface. The factory returns nullptr for
 * widgets without the property, so Qt goes on to other factories and its defaults for them.
 */
#include "accessible_heading.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace quorrel::core {

namespace {

constexpr char kRoleProperty[] = "quorrelAccessibleRole";

class RadioOption final : public QAccessibleWidget
{
public:
    explicit RadioOption(QWidget *widget)
        : QAccessibleWidget(widget, QAccessible::RadioButton)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        // Read on every query, so the checked state follows the "selected" property as it changes;
        // a missing property reads as false.
        state.checked = widget()->property("selected").toBool();
        return state;
    }
};

QAccessibleInterface *roleFactory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    if (QAccessible::Role(role.toInt()) == QAccessible::RadioButton)
        return new RadioOption(widget);
    return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
}

void markRole(QWidget *widget, QAccessible::Role role)
{
    // A function-local static, so the factory is installed once however many widgets are marked.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, int(role));
}

} // namespace

void markAsAccessibleHeading(QWidget *widget)
{
    markRole(widget, QAccessible::Heading);
}

void markAsAccessibleRadioOption(QWidget *widget)
{
    markRole(widget, QAccessible::RadioButton);
}

} // namespace quorrel::core
