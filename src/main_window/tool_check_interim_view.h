#pragma once

#include "main_window/main_scaffold_controller.h"

#include "core/async/lifetime_guard.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorrel::main_window {

// The first-run tool check, plainly: it starts the check, lists each tool with its state as the
// check reports it, and once the check is done hands the statuses to the main window, which
// ends the required check.
class ToolCheckInterimView final : public QWidget
{
    Q_OBJECT
public:
    // The pause between the done event and the hand-over, so the finished list can be seen.
    static constexpr int completionDelayMs = 700;

    explicit ToolCheckInterimView(MainScaffoldController &controller, QWidget *parent = nullptr);
    ~ToolCheckInterimView() override;

    bool isDone() const { return m_done; }

private:
    QCoro::Task<> follow(workspace::ToolCheckSession session);
    void showProgress(const workspace::ToolCheckProgress &progress);

    MainScaffoldController &m_controller;
    QLabel *m_progressText;
    QVBoxLayout *m_rows;
    QWidget *m_rowsBox = nullptr;
    workspace::ToolCheckSession m_session;
    bool m_done = false;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::main_window
