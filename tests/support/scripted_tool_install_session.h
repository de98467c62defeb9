#pragma once

#include "workspace/install_progress.h"

#include <QList>

#include <memory>

namespace quorrel::test {

// A long operation whose records the test hands out one at a time, as the install engine
// would: it counts the cancels it is asked for and can end with or without a final record.
//
//     test::ScriptedToolInstallSession script;
//     auto shown = showInstallToolDialog(window, title, script.session());
//     script.push(test::ScriptedToolInstallSession::running(u"Downloading"_s));
//     script.finishWith(test::ScriptedToolInstallSession::record(u"Done"_s, success));
class ScriptedToolInstallSession final
{
public:
    explicit ScriptedToolInstallSession(bool cancellable = true);
    ScriptedToolInstallSession(const ScriptedToolInstallSession &) = delete;
    ScriptedToolInstallSession &operator=(const ScriptedToolInstallSession &) = delete;

    workspace::ToolInstallSession session() const;

    void push(workspace::ToolInstallProgress record);
    // Pushes the final record and ends the operation with the outcome it names.
    void finishWith(workspace::ToolInstallProgress last);
    // Ends the operation without a final record: the records simply stop.
    void endWithoutFinalRecord();

    // How often the producer was asked to stop (a session asks once however often it is told).
    int cancelCount() const { return *m_cancels; }
    bool isFinished() const;

    static workspace::ToolInstallProgress record(
        QString message,
        workspace::DeveloperToolInstallState state = workspace::DeveloperToolInstallState::running,
        QList<workspace::InstallProgressStep> steps = {},
        std::optional<QString> userActionId = std::nullopt);

private:
    workspace::ToolInstallReporter m_reporter;
    std::shared_ptr<int> m_cancels = std::make_shared<int>(0);
};

} // namespace quorrel::test
