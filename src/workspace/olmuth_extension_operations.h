#pragma once

// Qt first: moc cannot parse <concepts> (reached through the stream header) unless a Qt header
// came before it.
#include <QList>
#include <QString>
#include <QStringList>

#include "developer_tool_status.h"
#include "install_progress.h"

#include "core/async/lifetime_guard.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace quorrel::workspace {

class OlmuthExtensionService;
struct EditorExtensionStatus;

// The editor extension as the workspace service offers it: its tool status for the inventory
// (the catalogue entry "olmuth-extension"), the install and removal sessions, and the install
// into editors the install engine has just set up.
//
//     OlmuthExtensionOperations extension(service);
//     const DeveloperToolStatus status = co_await extension.inspectOlmuthExtension();
//     const ToolInstallSession session = extension.installOlmuthExtension(status.hasUpdateAvailable());
//
// The service must outlive this object; a session whose object goes ends as failed.
class OlmuthExtensionOperations final
{
public:
    using ProgressSink = std::function<void(ToolInstallProgress)>;
    using CancelQuery = std::function<bool()>;

    explicit OlmuthExtensionOperations(OlmuthExtensionService &service);
    ~OlmuthExtensionOperations();
    OlmuthExtensionOperations(const OlmuthExtensionOperations &) = delete;
    OlmuthExtensionOperations &operator=(const OlmuthExtensionOperations &) = delete;

    // The entry "extension_editors": "code=installed|<cli>;cursor=missing|<cli>;...".
    static ToolMetadata extensionEditorMetadata(const QList<EditorExtensionStatus> &statuses);

    QCoro::Task<DeveloperToolStatus> inspectOlmuthExtension();
    // Installs, or with reinstall reinstalls, into every editor; it cannot be cancelled.
    ToolInstallSession installOlmuthExtension(bool reinstall);
    // Removes it from every editor; it cannot be cancelled.
    ToolInstallSession uninstallOlmuthExtension();
    // Installs into the given editors with a service of their own, forced; a report reaches the
    // sink as a running record unless cancelled() says true at that moment.
    QCoro::Task<QStringList> installOlmuthExtensionWithProgress(ProgressSink sink,
                                                                QStringList editors,
                                                                CancelQuery cancelled);
    // A service like the held one for just these editors.
    std::unique_ptr<OlmuthExtensionService> createExtensionService(QStringList editors) const;

private:
    QCoro::Task<> runInstall(ToolInstallReporter reporter, bool reinstall);
    QCoro::Task<> runUninstall(ToolInstallReporter reporter);

    OlmuthExtensionService &m_service;
    core::LifetimeGuard m_lifetime;
};

} // namespace quorrel::workspace
