#pragma once

// Qt first: moc cannot parse <concepts> (reached through the JSON header) unless a Qt header
// came before it.
#include <QImage>
#include <QWidget>

#include "account/account_models.h"
#include "core/ui/image_loader.h"

#include <QCoroTask>

#include <chrono>

namespace quorrel::core {
class HttpClient;
}

namespace quorrel::account {

class AuthSessionService;

// An organisation's logo in a rounded square: the image at the organisation's logo address
// (resolved against the backend), or a placeholder with an office building while there is none,
// while it loads and when it cannot be loaded. Only http and https addresses are fetched; any
// other scheme, file:// included, shows the placeholder. The client must outlive the request,
// which ends on its own when the view goes away first.
class OrganizationLogo final : public QWidget
{
    Q_OBJECT
public:
    static constexpr auto requestTimeout = core::ImageLoader::requestTimeout;
    // A logo is small; a larger answer is not read on and shows the placeholder.
    static constexpr qint64 maxImageBytes = core::ImageLoader::maxImageBytes;

    OrganizationLogo(const AuthSessionService &session, UserOrganization organization, int size,
                     core::HttpClient &http, QWidget *parent = nullptr);
    ~OrganizationLogo() override;

    const UserOrganization &organization() const { return m_organization; }
    int logoSize() const { return m_size; }
    // The resolved address; empty when the organisation has none.
    const QString &logoUrl() const { return m_url; }
    // True once an image was loaded; false while the placeholder shows.
    bool showsImage() const { return !m_image.isNull(); }
    bool isLoading() const { return m_loading; }

    QSize sizeHint() const override { return {m_size, m_size}; }

signals:
    // The fetch ended, with an image or not.
    void loadFinished(bool loaded);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> load(core::HttpClient &http, QString url);

    UserOrganization m_organization;
    int m_size;
    QString m_url;
    QImage m_image;
    bool m_loading = false;
};

} // namespace quorrel::account
