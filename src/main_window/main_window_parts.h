#pragma once

#include <memory>

class QWidget;

namespace quorrel::core {
class ImageLoader;
class SnackBarHost;
} // namespace quorrel::core

namespace quorrel::main_window {

class GitSetup;
class InstallFlow;
class MainScaffoldController;
class ProjectOpening;
struct MainScaffoldHost;
struct MainWindowParts;

// What a part of the window or a section's view reaches. Lives as long as the window.
struct MainWindowContext
{
    QWidget &window;
    MainScaffoldController &controller;
    MainScaffoldHost &host;
    core::SnackBarHost &snackBars;
    MainWindowParts &parts;
};

// The window's parts beyond the controller, made once per window in the order below (a part
// may use those above it) and ended in the reverse order.
struct MainWindowParts
{
    MainWindowParts();
    ~MainWindowParts();

    void build(const MainWindowContext &context);

    std::unique_ptr<core::ImageLoader> images; // every outside picture: logos, icons, avatars
    std::unique_ptr<InstallFlow> install;      // install requests, finished tasks, Docker
    std::unique_ptr<GitSetup> git;             // Git set-up and GitLab token dialogs
    std::unique_ptr<ProjectOpening> projects;  // opening, cloning, the details dialog
};

} // namespace quorrel::main_window
