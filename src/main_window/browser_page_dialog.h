#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quorrel::main_window {

// Asks before a page opens in the browser: the title, the body, Cancel and Open. True for Open,
// false for Cancel, none when the dialog was closed otherwise or the context went away.
QCoro::Task<std::optional<bool>> confirmBrowserPageDialog(QWidget *context, QString title,
                                                          QString body);

} // namespace quorrel::main_window
