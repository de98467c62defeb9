#pragma once

#include "main_window/remote_development/remote_development_section.h"
#include "main_window/remote_development/remote_icons.h"

#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace quorrel::core {
class AppColorPalette;
}

// The thin views of the remote-development section. They hold no state of their own: every
// value and action comes from the section, which builds them again when it changes.
namespace quorrel::main_window {

class WindowHeightWatch;

namespace remote_development_ids {
inline constexpr QLatin1String view{"remote-development-view"};
inline constexpr QLatin1String noProjects{"remote-dev-no-projects"};
inline constexpr QLatin1String disabledState{"remote-dev-disabled"};
inline constexpr QLatin1String controlCard{"remote-dev-control-card"};
inline constexpr QLatin1String openOverview{"remote-dev-open-overview"};
inline constexpr QLatin1String accessSelector{"remote-dev-network-access"};
inline constexpr QLatin1String accessLock{"remote-dev-network-access-lock"};
inline constexpr QLatin1String accessLockedHint{"remote-dev-network-access-locked-hint"};
inline constexpr QLatin1String projectGrid{"remote-dev-projects"};
inline constexpr QLatin1String projectOpen{"remote-project-open"};
inline constexpr QLatin1String projectAction{"remote-project-action"};
inline constexpr QLatin1String projectSubtitle{"remote-project-subtitle"};
} // namespace remote_development_ids

// "local-remote-dev-network-localhost", "…-all-interfaces", "…-cloud".
QString networkAccessOptionId(remote::RemoteDevelopmentNetworkAccess access);
// "remote-project-" followed by the project's id.
QString remoteProjectCardId(const QString &projectId);

// Heights that follow the window's: the disabled view's area and the no-projects state's.
int remoteDevelopmentDisabledAreaHeight(int windowHeight);
int remoteDevelopmentEmptyStateHeight(int windowHeight);
// The project grid's columns for an available width, and each card's width.
int remoteProjectGridColumns(int availableWidth);
int remoteProjectCardWidth(int availableWidth);

// A full-width action of the section: an icon before the label, filled in a tone or outlined.
class RemoteActionButton final : public QPushButton
{
    Q_OBJECT
public:
    enum class Tone { primary, warning };
    enum class Fill { filled, outlined };

    RemoteActionButton(RemoteButtonIcon icon, const QString &label, Tone tone, Fill fill,
                       QWidget *parent = nullptr);

    Tone tone() const { return m_tone; }
    Fill fill() const { return m_fill; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RemoteButtonIcon m_icon;
    Tone m_tone;
    Fill m_fill;
};

// One access mode: an icon, its title and hint and a radio mark. With a tap action it is a
// button; without, it only shows the mode.
class RemoteDevelopmentNetworkAccessOption final : public QWidget
{
    Q_OBJECT
public:
    RemoteDevelopmentNetworkAccessOption(remote::RemoteDevelopmentNetworkAccess access,
                                         bool selected, std::function<void()> tap,
                                         QWidget *parent = nullptr);

    remote::RemoteDevelopmentNetworkAccess access() const { return m_access; }
    bool isSelected() const { return m_selected; }
    bool isButton() const { return bool(m_tap); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    remote::RemoteDevelopmentNetworkAccess m_access;
    bool m_selected;
    std::function<void()> m_tap;
    QString m_title;
    QString m_hint;
};

// The access modes to choose from, or the current one read-only with a lock and a hint.
class RemoteDevelopmentNetworkAccessSelector final : public QWidget
{
    Q_OBJECT
public:
    using ChangeAction = std::function<void(remote::RemoteDevelopmentNetworkAccess)>;
    // Without an action it is read-only.
    RemoteDevelopmentNetworkAccessSelector(remote::RemoteDevelopmentNetworkAccess access,
                                           ChangeAction change, QWidget *parent = nullptr);

    bool isReadOnly() const { return m_readOnly; }
    QList<RemoteDevelopmentNetworkAccessOption *> options() const { return m_options; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    bool m_readOnly;
    QLabel *m_label = nullptr;
    QLabel *m_lock = nullptr;
    QLabel *m_hint = nullptr;
    QList<RemoteDevelopmentNetworkAccessOption *> m_options;
};

// What the disabled view shows and does.
struct RemoteDevelopmentDisabledContent
{
    remote::RemoteDevelopmentNetworkAccess access = remote::RemoteDevelopmentNetworkAccess::cloud;
    bool accessChangeable = false;
    bool showAccess = true;
    RemoteDevelopmentNetworkAccessSelector::ChangeAction changeAccess;
    // None while an operation is under way.
    std::function<void()> start;
};

// Remote development is off: the devices icon, title, text, the access selector and the start
// button, centred in an area that follows the window's height.
class RemoteDevelopmentDisabledState final : public QWidget
{
    Q_OBJECT
public:
    explicit RemoteDevelopmentDisabledState(RemoteDevelopmentDisabledContent content,
                                            QWidget *parent = nullptr);

    RemoteDevelopmentNetworkAccessSelector *selector() const { return m_selector; }
    RemoteActionButton *startButton() const { return m_start; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    WindowHeightWatch *m_heightWatch = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_body = nullptr;
    RemoteDevelopmentNetworkAccessSelector *m_selector = nullptr;
    RemoteActionButton *m_start = nullptr;
};

// What the active card shows and does.
struct RemoteDevelopmentControlContent
{
    bool busy = false;
    QString serverLabel;
    bool overviewReady = false;
    std::optional<remote::RemoteDevelopmentTunnelConnectionState> tunnelState;
    std::function<void()> disable;
    // None unless the overview is ready.
    std::function<void()> openOverview;

    // Connected, or a local mode.
    bool connected() const;
};

// Remote development runs: the status tile, title and subtitle, the start page and the disable
// button, in a row from 760 px of width and stacked below.
class RemoteDevelopmentControlCard final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int rowFromWidth = 760;

    explicit RemoteDevelopmentControlCard(RemoteDevelopmentControlContent content,
                                          QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    bool buttonsInRow() const { return m_buttonsInRow; }
    RemoteActionButton *overviewButton() const { return m_overview; }
    RemoteActionButton *disableButton() const { return m_disable; }
    // The colour the status is drawn in (success or primary).
    QColor statusColor() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeButtons(bool inRow);
    void applyColors();

    RemoteDevelopmentControlContent m_content;
    QLabel *m_tile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    RemoteActionButton *m_overview = nullptr;
    RemoteActionButton *m_disable = nullptr;
    QVBoxLayout *m_outer = nullptr;
    QWidget *m_text = nullptr;
    bool m_buttonsInRow = false;
    bool m_placed = false;
};

// The card's four cases of its bottom button.
enum class RemoteProjectCardAction { clone, stop, starting, start };

// The actions of one project card.
struct RemoteProjectCardActions
{
    std::function<void(const workspace::WorkspaceProject &)> clone;
    std::function<void(const workspace::WorkspaceProject &)> start;
    std::function<void(const workspace::WorkspaceProject &)> stop;
    std::function<void(const workspace::WorkspaceProject &)> open;
    // The project's icon tile of the given side.
    std::function<QWidget *(const workspace::WorkspaceProject &, const std::optional<QString> &,
                            int, QWidget *)>
        iconTile;
};

// The values a card is drawn from.
struct RemoteProjectCardValues
{
    QString status;
    QString address;
    bool needsClone = false;
    bool running = false;
    bool starting = false;
    bool offerClone = false;
    bool canOpen = false;
    RemoteProjectCardAction action = RemoteProjectCardAction::start;

    static RemoteProjectCardValues of(const RemoteProjectCardState &state);
};

// One project with its code-server: icon tile, name, open button, a note or the description,
// and one action button.
class RemoteProjectCard final : public QFrame
{
    Q_OBJECT
public:
    RemoteProjectCard(RemoteProjectCardState state, const RemoteProjectCardActions &actions,
                      QWidget *parent = nullptr);

    const RemoteProjectCardState &state() const { return m_state; }
    const RemoteProjectCardValues &values() const { return m_values; }
    QToolButton *openButton() const { return m_open; }
    RemoteActionButton *actionButton() const { return m_action; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyColors();

    RemoteProjectCardState m_state;
    RemoteProjectCardValues m_values;
    QToolButton *m_open = nullptr;
    RemoteActionButton *m_action = nullptr;
};

// The cards in 1, 2 or 3 columns by the available width, 12 px apart. Cards whose values did not
// change are kept as they are.
class RemoteProjectGrid final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 12;

    explicit RemoteProjectGrid(QWidget *parent = nullptr);

    void setCards(const QList<RemoteProjectCardState> &cards,
                  const RemoteProjectCardActions &actions);
    QList<RemoteProjectCard *> cards() const { return m_cards; }
    int columns() const { return remoteProjectGridColumns(width()); }
    // Cards made since the grid was made.
    int cardsBuilt() const { return m_cardsBuilt; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int place(int width, bool apply) const;

    QList<RemoteProjectCard *> m_cards;
    int m_cardsBuilt = 0;
};

// The section's content: the no-projects state, the disabled view, or the active card above
// the project grid; brought up to date on every change of the section.
class RemoteDevelopmentView final : public QWidget
{
    Q_OBJECT
public:
    RemoteDevelopmentView(RemoteDevelopmentSection &section,
                          std::function<QWidget *(const workspace::WorkspaceProject &,
                                                  const std::optional<QString> &, int, QWidget *)>
                              iconTile,
                          QWidget *parent = nullptr);

    RemoteDevelopmentSection &section() const { return m_section; }
    QWidget *noProjectsState() const { return m_noProjects; }
    RemoteDevelopmentDisabledState *disabledState() const { return m_disabled; }
    RemoteDevelopmentControlCard *controlCard() const { return m_card; }
    RemoteProjectGrid *projectGrid() const { return m_grid; }
    // Widgets built since the view was made (each state, card and the grid's cards).
    int rebuilds() const { return m_rebuilds; }

private:
    void refresh();
    void clear();

    RemoteDevelopmentSection &m_section;
    RemoteProjectCardActions m_actions;
    QVBoxLayout *m_layout;
    WindowHeightWatch *m_heightWatch = nullptr;
    QWidget *m_noProjects = nullptr;
    RemoteDevelopmentDisabledState *m_disabled = nullptr;
    RemoteDevelopmentControlCard *m_card = nullptr;
    RemoteProjectGrid *m_grid = nullptr;
    std::optional<RemoteDevelopmentViewState> m_shown;
    int m_rebuilds = 0;
};

} // namespace quorrel::main_window
