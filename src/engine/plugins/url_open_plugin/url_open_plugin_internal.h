#pragma once

#include <QUrl>

#include <functional>

namespace quorrel::engine::url_open {

// Hands an address to the browser; true when the system took it.
using Opener = std::function<bool(const QUrl &)>;

// Replaces the browser (tests record the addresses instead); an empty opener puts the desktop's
// default back.
void setOpener(Opener opener);

} // namespace quorrel::engine::url_open
