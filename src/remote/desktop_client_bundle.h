#pragma once

#include <QByteArrayView>

namespace quorrel::remote {

// The browser VNC client (noVNC, MPL-2.0) as one classic script that sets
// globalThis.DesktopVncClient to the client class. Built from the pinned npm package in
// tools/desktop-client at build time; the text lives as long as the program.
QByteArrayView desktopClientBundle();

} // namespace quorrel::remote
