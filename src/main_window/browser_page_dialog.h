#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quorrel::main_window {

// A question with a body, Cancel and one confirm button, over the context's window.
struct QuestionDialog
{
    QString dialogId;
    QString bodyId;
    QString cancelId;
    QString confirmId;
    QString title;
    QString body;
    QString confirmLabel;
    bool confirmIsDefault = false;
    // Without it the question is answered by its buttons only (a click beside it still closes it).
    bool showsCloseButton = true;
};

// True for the confirm button, false for Cancel, none when the dialog was closed otherwise or
// the context went away.
QCoro::Task<std::optional<bool>> askQuestion(QWidget *context, QuestionDialog question);

// Asks before a page opens in the browser: the title, the body, Cancel and Open. True for Open,
// false for Cancel, none when the dialog was closed otherwise or the context went away.
QCoro::Task<std::optional<bool>> confirmBrowserPageDialog(QWidget *context, QString title,
                                                          QString body);

} // namespace quorrel::main_window
