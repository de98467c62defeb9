#pragma once

#include <QString>

namespace quorrel::core {

// The program's version and build number, read once from the executable's product version
// record "<version>+<build>" and kept for the whole process.
class AppVersionInfo final
{
public:
    AppVersionInfo() = delete;

    // Reads the record of the running executable unless it was read already.
    static void initialize();
    // Takes the values from a product version record and marks them as read. A half that is empty
    // after trimming keeps its default; any other half is used as written.
    static void initializeFrom(const QString &productVersion);

    static bool isInitialized();
    static QString version();     // "0.0.0" until read
    static QString buildNumber(); // "0" until read
    // The version alone for build "0", else "<version>-<build>".
    static QString versionLabel();

    // Back to the defaults, not read (tests only).
    static void resetForTesting();
};

} // namespace quorrel::core
