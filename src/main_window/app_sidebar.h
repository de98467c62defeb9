#pragma once

#include "main_window/main_scaffold_controller.h"

#include "core/ui/app_icons.h"

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace quorrel::core {
class HttpClient;
}
namespace quorrel::account {
class AuthSessionService;
}

namespace quorrel::main_window {

// One section button of the sidebar. Wide: the icon and a label of up to two lines, with an
// accent bar while selected; compact: a 40 px square with the label as its tooltip. Selection
// fades in unless the platform turns effects off.
class SidebarNavButton final : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int compactSize = 40;

    // An empty automation id leaves the button without an object name.
    SidebarNavButton(core::AppIcon icon, const QString &label, bool selectable,
                     const QString &automationId, bool compact, QWidget *parent = nullptr);
    ~SidebarNavButton() override;

    void setSelected(bool selected);
    bool isSelected() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    core::AppIcon m_icon;
    QString m_label;
    bool m_compact;
    qreal m_emphasis = 0; // 0 plain, 1 fully selected
    QVariantAnimation *m_fade = nullptr;
};

// The column at the window's left: organisation, search, the four sections and the link to the
// settings on the platform. It rebuilds on the controller's sidebar signal and when it changes
// between wide and compact.
class AppSidebar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int compactWidth = 72;
    static constexpr int wideWidth = 272;

    AppSidebar(MainScaffoldController &controller, account::AuthSessionService &session,
               core::HttpClient &http, QWidget *parent = nullptr);
    ~AppSidebar() override;

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    // Brings the sidebar up to the controller's state; the organisation part is built anew only
    // when what it shows changed, so its logo is not fetched again on every section change.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    // Builds the column of the other width while the window is idle, so the first crossing
    // of the line costs no more than the later ones.
    void prebuildOtherColumn();
    QWidget *buildOrganizationArea(QWidget *parent);
    QWidget *buildReloadButton(QWidget *parent);
    QWidget *buildSearchTrigger(QWidget *parent);
    QString organizationSignature() const;

    MainScaffoldController &m_controller;
    account::AuthSessionService &m_session;
    core::HttpClient &m_http;
    // The wide and the compact column are each built once and kept, so that crossing the
    // width where they change costs no rebuild; the hidden one catches up when shown.
    struct Column
    {
        QWidget *content = nullptr;
        QVBoxLayout *organizationSlot = nullptr;
        QWidget *organizationArea = nullptr;
        QString organizationSignature;
        QList<std::pair<DesktopSection, SidebarNavButton *>> sectionButtons;
    };
    Column &column() { return m_columns[m_compact ? 1 : 0]; }

    bool m_compact = false;
    QVBoxLayout *m_layout;
    Column m_columns[2];
};

} // namespace quorrel::main_window
