#pragma once

#include <QUrl>

#include <QCoroTask>

namespace quorrel::core {

// Opens an address in the user's default browser (or the application registered for its
// scheme) as an external application. The desktop implementation lives with the application,
// which owns the native URL-opening plug-in; tests use a fake browser.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // True when the address was handed to the browser; false when it could not be opened.
    // Never throws.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;
};

} // namespace quorrel::core
