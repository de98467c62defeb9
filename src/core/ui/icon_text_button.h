#pragma once

#include "app_icons.h"

#include <QPushButton>

class QLabel;

namespace quorrel::core {

class ProgressSpinner;

// A push button of the theme (outlined, or filled when asked) with a leading line icon before
// its label; while busy the icon gives way to a 16 px spinner and the button takes no clicks.
// Its accessible name is the label.
class IconTextButton final : public QPushButton
{
    Q_OBJECT
public:
    enum class Variant { outlined, filled };

    IconTextButton(AppIcon icon, const QString &label, Variant variant, QWidget *parent = nullptr);
    ~IconTextButton() override;

    QString label() const;
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    AppIcon m_icon;
    Variant m_variant;
    QLabel *m_iconLabel;
    ProgressSpinner *m_spinner;
    QLabel *m_label;
    bool m_busy = false;
};

} // namespace quorrel::core
