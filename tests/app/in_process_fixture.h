#pragma once

// The whole application in this process, driven as a user drives it: a fresh home, the sign-in
// screen's button, the main window's parts by automation id and screenshots in both themes.

#include "test_platform.h"

#include "main_window/main_scaffold.h"
#include "workspace/developer_tool_status.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QTemporaryDir;

namespace quorrel::core {
class Navigator;
}
namespace quorrel::app {
class PlatformApp;
}

namespace quorrel::test {

// Sign-in and the first load go over loopback HTTP and real files.
inline constexpr int kRouteTimeout = 20000;

class InProcessWindow final
{
public:
    // Empties what an earlier case left in the home, then builds the application over it, with
    // APPDATA in the home. Unexpected child process calls are collected, not failed at once, so
    // one run names all of them.
    explicit InProcessWindow(const QTemporaryDir &home, QStringList realPrograms = {});
    Q_DISABLE_COPY_MOVE(InProcessWindow)

    // The program started again on the same computer once the last run has ended: the home as
    // that run left it, and the preferences it wrote, which the file store keeps between runs.
    // The new window takes over the unexpected calls of the last one.
    static std::unique_ptr<InProcessWindow> restarted(std::unique_ptr<InProcessWindow> last,
                                                      const QTemporaryDir &home,
                                                      QStringList realPrograms = {});

    InProcessApplication &app() { return m_app; }
    FixturePlatformBackend &backend() { return m_app.backend(); }
    FakeBrowser &browser() { return m_app.browser(); }
    TestPlatformHandles &handles() { return m_app.handles(); }
    QWidget &view() { return m_app.view(); }
    bool start() { return m_app.start(); }
    const QList<core::LogRecord> &errors() const { return m_app.errors(); }
    QStringList errorMessages() const { return m_app.errorMessages(); }
    const QStringList &unexpectedCalls() const { return m_unexpectedCalls; }

    app::PlatformApp *root();
    core::Navigator &navigator();
    main_window::MainScaffold *mainWindow();

    // The shown one of that name in the main window (the sidebar keeps a wide and a compact
    // column); else any of that name when anyFallback.
    template <typename T = QWidget> T *part(const QString &name, bool anyFallback = false)
    {
        main_window::MainScaffold *window = mainWindow();
        if (!window)
            return nullptr;
        const QList<T *> found = window->findChildren<T *>(name);
        for (T *widget : found) {
            if (widget->isVisible())
                return widget;
        }
        return anyFallback && !found.isEmpty() ? found.first() : nullptr;
    }

    // The shown one of that name anywhere in the program's window, dialogs over it included.
    template <typename T = QWidget> T *shown(const QString &name)
    {
        for (T *widget : m_app.view().findChildren<T *>(name)) {
            if (widget->isVisible())
                return widget;
        }
        return nullptr;
    }

    // The shown section title, or nothing.
    QString shownTitle();

    // A tool status cache as an earlier start on this computer left it, so no tool check runs.
    void keepToolCache(const QList<workspace::DeveloperToolStatus> &tools);
    // Git alone, found.
    void keepGitCache();
    // A tool status cache that a run at that time left; before start(), which reads it.
    void keepToolCacheSavedAt(const QList<workspace::DeveloperToolStatus> &tools,
                              const QDateTime &savedAt);

    // Starts the application and waits for the sign-in screen.
    void startSignedOut();
    // The sign-in screen's button, then the browser flow against the fixture provider, to the
    // main window's route.
    void signIn();

    // The program's window in the theme, under the build folder, once every fade is over and
    // settleMs more have passed.
    void screenshot(const QString &file, bool dark, int settleMs = 0);

private:
    InProcessWindow(const QTemporaryDir &home, QStringList realPrograms, bool keepHome);
    static const QTemporaryDir &emptied(const QTemporaryDir &home);

    QStringList m_unexpectedCalls;
    InProcessApplication m_app;
};

// A tool the cache records as installed at version 1.0.0.
workspace::DeveloperToolStatus installedTool(const QString &executable, const QString &name);

} // namespace quorrel::test
