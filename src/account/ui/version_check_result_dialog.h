#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QString>

#include "account/app_update_service.h"
#include "account/app_version_check.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace quorrel::core {
class UrlOpener;
}

namespace quorrel::account {

// Starts an update attempt: the installer and the check's latest label.
using AppUpdateInstaller =
    std::function<AppUpdateSession(const RemoteAppUpdateAsset &asset, const QString &latestLabel)>;

// Shows the result of the program's version check over the context's window: both versions
// and, with an update, the in-place install (when the result has an installer) and the download
// page. A click outside, Escape or the close button closes it; closing cancels a running
// install. Completes when the dialog has closed. The services must outlive the dialog.
QCoro::Task<> showVersionCheckResultDialog(QWidget *context, const AppVersionCheckResult &result,
                                           AppUpdateService &updates, core::UrlOpener &urlOpener);
QCoro::Task<> showVersionCheckResultDialog(QWidget *context, const AppVersionCheckResult &result,
                                           AppUpdateInstaller install, core::UrlOpener &urlOpener);

} // namespace quorrel::account
