#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include "account/account_models.h"
#include "workspace/workspace_model.h"

#include <QCoroTask>

#include <optional>

namespace quorrel::core {
class ImageLoader;
}
namespace quorrel::account {
class AuthSessionService;
}

// The project icon every view shares: address, tile, placeholder, initials; and the clone test
// of the remote-development cards.
namespace quorrel::main_window {

// One or two upper-case characters for the name, else the slug ("my-cool_app" → "MC"); letters
// outside A–Z count as separators, and a text without any part gives "ZV".
QString projectInitials(const QString &name, const QString &slug);
// The project's icon address from the session's project list, trimmed as the backend gave it;
// none when the project is not listed or its address is blank.
std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const QList<account::UserProject> &projects);
// The same made absolute against the backend (an absolute address stays as it is).
std::optional<QString> projectIconUrlForProject(const QString &projectId,
                                                const account::AuthSessionService &session);
// Whether a remote-development card must clone the project before it can serve it.
bool remoteProjectNeedsClone(const workspace::WorkspaceProject &project);

// A rounded square in the soft primary colour with the project's initials, or a folders icon
// without a project.
class ProjectIconPlaceholder final : public QWidget
{
    Q_OBJECT
public:
    ProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                           QWidget *parent = nullptr);
    ~ProjectIconPlaceholder() override;

    // Empty without a project.
    const QString &initials() const { return m_initials; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_size;
    QString m_initials;
};

// The project's picture clipped to a rounded square; the placeholder while it loads and
// whenever it cannot be loaded (a refused address included).
class ProjectIconTile final : public QWidget
{
    Q_OBJECT
public:
    ProjectIconTile(const workspace::WorkspaceProject *project, QString iconUrl, int size,
                    core::ImageLoader *loader, QWidget *parent = nullptr);
    ~ProjectIconTile() override;

    const QString &iconUrl() const { return m_url; }
    bool showsImage() const { return !m_image.isNull(); }
    bool isLoading() const { return m_loading; }
    ProjectIconPlaceholder *placeholder() const { return m_placeholder; }

signals:
    // The load ended, with a picture or not.
    void loadFinished(bool loaded);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(core::ImageLoader &loader);

    QString m_url;
    int m_size;
    ProjectIconPlaceholder *m_placeholder;
    QImage m_image;
    bool m_loading = false;
};

// A square of the given side: the initials on a tinted ground.
QWidget *buildProjectIconPlaceholder(const workspace::WorkspaceProject *project, int size,
                                     QWidget *parent);
// The project's picture when the address loads (through the loader), else the placeholder.
QWidget *buildProjectIconTile(const workspace::WorkspaceProject *project,
                              const std::optional<QString> &iconUrl, int size,
                              core::ImageLoader *loader, QWidget *parent);

} // namespace quorrel::main_window
