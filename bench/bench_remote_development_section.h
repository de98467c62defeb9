/*
 * Each run builds a fake remote-services backend and a snapshot of 200 ready projects, each with
 * one code-server instance. It then shows a RemoteDevelopmentView of the section in a scroll area
 * and sends twenty servicesChanged() notifications that alternate between toggling one instance's
 * status and changing nothing. Every notification is timed through event processing and a forced
 * repaint. The view's rebuilds() counter, read before and after, gives the widgets it built. Only
 * the worst value of each kind over all steps and runs is kept, and printRemoteDevelopmentSection
 * judges those worst values against a frame budget the caller passes in.
 */
#pragma once

// The remote-development section with 200 projects and their code-servers, offscreen at
// 1280x720, for bench_main_window:
//   remote_dev_changed_notification_max_ms   the longest notification of the services with one
//                                            changed instance, until painted
//   remote_dev_unchanged_notification_max_ms the longest one with nothing changed (the
//                                            supervisor's 2-second poll)
//   remote_dev_widgets_built                 widgets built by one changed and by one unchanged
//                                            notification (goal: 1 and 0)
#include "../tests/main_window/remote_development_fakes.h"

#include "main_window/remote_development/remote_development_views.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>

namespace quorrel::bench {

// Worst cases over every step of every run; the zero starts let std::max take the first real
// value, and with runs of 0 all four stay zero.
struct RemoteDevelopmentSectionFigures
{
    double changedMaxMs = 0;
    double unchangedMaxMs = 0;
    int changedBuilds = 0;
    int unchangedBuilds = 0;
};

// Each run builds fresh services, section and window, so only the maxima carry from one run to the
// next.
inline RemoteDevelopmentSectionFigures measureRemoteDevelopmentSection(int runs)
{
    RemoteDevelopmentSectionFigures figures;
    for (int run = 0; run < runs; ++run) {
        test::RecordingRemoteServices services;
        services.running = true;
        workspace::DeveloperWorkspaceSnapshot snapshot;
        for (int i = 0; i < 200; ++i) {
            workspace::WorkspaceProject project;
            project.id = QStringLiteral("p-%1").arg(i);
            project.slug = QStringLiteral("project-%1").arg(i);
            project.name = QStringLiteral("Project %1").arg(i);
            project.description = QStringLiteral("A project with a description of some length");
            project.health = workspace::WorkspaceHealth::ready;
            snapshot.projects.append(project);
            remote::CodeServerInstance instance;
            instance.projectId = project.id;
            instance.projectSlug = project.slug;
            // Every third instance runs: indices 0, 3, …, 198, so 67 running and 133 stopped.
            instance.status = i % 3 == 0 ? QStringLiteral("running") : QStringLiteral("stopped");
            instance.url = QStringLiteral("http://127.0.0.1:9400/project/%1/").arg(project.slug);
            services.instances.append(instance);
        }
        // Declared before the window, so it is destroyed after the window and the view that refers
        // to it.
        main_window::RemoteDevelopmentSection section(services.services(), services.callbacks(),
                                                      snapshot);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *scroll = new QScrollArea(&window);
        scroll->setWidgetResizable(true);
        // The scroll area takes ownership of the view through setWidget, so the view dies with the
        // window.
        auto *view = new main_window::RemoteDevelopmentView(section, {});
        scroll->setWidget(view);
        layout->addWidget(scroll);
        window.resize(1280, 720);
        window.show();
        // Lets the first show, layout and build settle, so no measured step includes the initial
        // build.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();

        // Even steps change one instance and odd steps change nothing, so there are 10 of each.
        for (int step = 0; step < 20; ++step) {
            const bool change = step % 2 == 0;
            const int before = view->rebuilds();
            if (change) {
                // For even steps 0 to 18 the index is 0, 14, 28, …, 126, so each changed step
                // flips a different instance once; step 0 flips instance 0 from running to
                // stopped.
                remote::CodeServerInstance &instance = services.instances[(step * 7) % 200];
                instance.status = instance.status == QStringLiteral("running")
                                      ? QStringLiteral("stopped")
                                      : QStringLiteral("running");
            }
            QElapsedTimer timer;
            timer.start();
            section.servicesChanged();
            QCoreApplication::processEvents();
            // repaint() paints at once instead of queueing, so the paint cost falls inside the
            // timed span.
            window.repaint();
            const double elapsed = double(timer.nsecsElapsed()) / 1e6;
            // The counter difference over this one notification.
            const int built = view->rebuilds() - before;
            if (change) {
                figures.changedMaxMs = std::max(figures.changedMaxMs, elapsed);
                // A maximum, not a sum: one step that builds 2 widgets makes changedBuilds 2 and
                // misses the goal of 1.
                figures.changedBuilds = std::max(figures.changedBuilds, built);
            } else {
                figures.unchangedMaxMs = std::max(figures.unchangedMaxMs, elapsed);
                figures.unchangedBuilds = std::max(figures.unchangedBuilds, built);
            }
        }
    }
    return figures;
}

inline void printRemoteDevelopmentSection(const RemoteDevelopmentSectionFigures &figures,
                                          double frameBudgetMs)
{
    std::printf("remote_dev_changed_notification_max_ms %.2f (goal <= %.0f: %s)\n",
                figures.changedMaxMs, frameBudgetMs,
                figures.changedMaxMs <= frameBudgetMs ? "met" : "missed");
    std::printf("remote_dev_unchanged_notification_max_ms %.2f (goal <= %.0f: %s)\n",
                figures.unchangedMaxMs, frameBudgetMs,
                figures.unchangedMaxMs <= frameBudgetMs ? "met" : "missed");
    // Both build counts must match exactly; fewer builds also count as missed.
    std::printf("remote_dev_widgets_built changed %d (goal 1: %s), unchanged %d (goal 0: %s)\n",
                figures.changedBuilds, figures.changedBuilds == 1 ? "met" : "missed",
                figures.unchangedBuilds, figures.unchangedBuilds == 0 ? "met" : "missed");
}

} // namespace quorrel::bench
