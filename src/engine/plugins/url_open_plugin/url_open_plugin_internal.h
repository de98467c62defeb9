#pragma once

#include <QUrl>

#include <functional>

namespace quorrel::engine::url_open {

// Hands an address to the browser; true when the system took it.
using Opener = std::function<bool(const QUrl &)>;

// Replaces the browser (tests record the addresses instead); an empty opener puts the desktop's
// default back.
void setOpener(Opener opener);

// An address from outside that may go to the browser: http or https with a host.
bool isOpenableAddress(const QUrl &url);

} // namespace quorrel::engine::url_open
