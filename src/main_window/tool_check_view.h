#pragma once

#include "workspace/tool_check_progress.h"

#include "core/async/lifetime_guard.h"

#include <QObject>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class QLabel;
class QScrollArea;

namespace quorrel::core {
class Clock;
class ClockTimer;
} // namespace quorrel::core

namespace quorrel::main_window {

class MainScaffoldController;

// What the check view shows of the last event.
struct ToolCheckViewState
{
    QList<workspace::ToolCheckItem> items;
    bool done = false;

    int finishedCount() const;
    int totalCount() const { return int(items.size()); }
    // The bar shows a share once one item has finished or the check is done; before that it
    // moves without a value.
    bool showsProgressValue() const { return done || finishedCount() > 0; }
};

// Follows one tool check and hands its statuses on, free of widgets: every event replaces the
// state; the done event, or an end of the stream without one, completes once after
// completionDelay on the clock. dispose() stops listening; the check itself runs on.
class ToolCheckFollower final : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(QList<workspace::DeveloperToolStatus>)>;
    // The pause between the done event and the hand-over, so the finished list can be seen.
    static constexpr std::chrono::milliseconds completionDelay{700};

    ToolCheckFollower(workspace::ToolCheckSession session, core::Clock &clock, Completion complete,
                      QObject *parent = nullptr);
    ~ToolCheckFollower() override;

    const ToolCheckViewState &state() const { return m_state; }
    bool isCompletionScheduled() const;
    bool isDisposed() const { return m_disposed; }
    void dispose();

signals:
    void changed();

private:
    QCoro::Task<> follow();
    void handleProgress(const workspace::ToolCheckProgress &progress);
    void scheduleCompletion(QList<workspace::DeveloperToolStatus> tools);

    workspace::ToolCheckSession m_session;
    core::Clock &m_clock;
    Completion m_complete;
    ToolCheckViewState m_state;
    std::unique_ptr<core::ClockTimer> m_completion;
    bool m_scheduled = false;
    bool m_disposed = false;
    core::LifetimeGuard m_lifetime;
};

// The first-run tool check, full-screen: every tool with its state while the check runs, the
// progress of the finished ones, and once done the hand-over to the main window after a pause.
class ToolCheckView final : public QWidget
{
    Q_OBJECT
public:
    // Runs the controller's check and completes it with Git through the controller.
    explicit ToolCheckView(MainScaffoldController &controller, QWidget *parent = nullptr);
    ToolCheckView(workspace::ToolCheckSession session, core::Clock &clock,
                  ToolCheckFollower::Completion complete, QWidget *parent = nullptr);
    ~ToolCheckView() override;

    bool isDone() const { return m_follower->state().done; }
    const ToolCheckFollower &follower() const { return *m_follower; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();

    ToolCheckFollower *m_follower;
    QScrollArea *m_scroll;
    QWidget *m_card = nullptr;
    bool m_renderQueued = false;
};

} // namespace quorrel::main_window
