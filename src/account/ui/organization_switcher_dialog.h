#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace quorrel::core {
class HttpClient;
}

namespace quorrel::account {

class AuthSessionService;

// Refreshes the session's organisations and lets the user pick one in a searchable list over the
// context's window. Gives the picked organisation's id (also the current one), or none when the
// dialog was closed otherwise, the context went away meanwhile, or there are no organisations.
// A failing refresh is thrown and opens nothing. The caller selects the organisation.
// `http` loads the logos; it and the session must outlive the dialog.
QCoro::Task<std::optional<QString>> showOrganizationSwitcherDialog(QWidget *context,
                                                                   AuthSessionService &session,
                                                                   core::HttpClient &http);

} // namespace quorrel::account
