#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The web desktop page the desktop bridge serves on "/rdp": texts in German or English, the VNC
// client carried inline, and the Content-Security-Policy that admits only that script and
// connections to the bridge itself.
namespace quorrel::remote {

enum class DesktopPageLanguage { German, English };

// The "lang" query value when it names a supported overview language, else the first supported
// language of the Accept-Language header, else German; German only for "de".
DesktopPageLanguage desktopPageLanguage(QStringView langQuery, QStringView acceptLanguage);

// What the page shows before the user connects, decided when it is served.
struct DesktopPageProbe
{
    bool vncListening = false;
    bool gatewayListening = false;
    int gatewayPort = 3389;
};

struct DesktopPage
{
    QByteArray html;
    // The value of the Content-Security-Policy header sent with the page.
    QByteArray contentSecurityPolicy;
};

DesktopPage desktopPage(DesktopPageLanguage language, const DesktopPageProbe &probe);

// The 404 body of "/rdp" while the gateway is off.
QByteArray desktopGatewayOffPage();

} // namespace quorrel::remote
