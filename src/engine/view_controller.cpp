/*
 * Ties a view controller to one engine. The controller owns its view's widget and, once created,
 * the engine as well, so destroying the controller ends both. Creation sizes the widget and runs
 * the application's entry in it, and deletes everything if the entry fails. The C functions below
 * reach the widget through the view and return a neutral value for a null controller or view.
 */
#include "engine_internal.h"
#include "engine_view.h"
#include "messenger.h"

#include <QByteArray>

#include <algorithm>
#include <exception>

QeViewController::QeViewController(QeEngine *engine)
    : engine(engine)
{
    // These back links let the engine show that it already has a view, so a second
    // qe_view_controller_create refuses.
    engine->controller = this;
    view.controller = this;
    // The widget calls back into the engine after each frame, and that is where a pending
    // next-frame callback runs.
    view.widget = new quorrel::engine::EngineView([engine] { engine->runFrameCallback(); });
}

QeViewController::~QeViewController()
{
    // The application's widgets go first, while the channels they may still use exist.
    delete view.widget.data();
    // Cleared before the delete, so the dying engine no longer points at this controller.
    engine->controller = nullptr;
    delete engine;
}

namespace {

quorrel::engine::EngineView *widgetOf(QeView *view)
{
    return view ? view->widget.data() : nullptr;
}

int startApplication(QeEngine *engine, QWidget *root)
{
    // The UTF-8 copy and the pointer array are locals, so they live only for the entry call; the
    // entry gets them as borrowed buffers.
    const QByteArray assetsPath = engine->assetsPath.toUtf8();
    std::vector<const char *> arguments;
    arguments.reserve(engine->arguments.size());
    for (const std::string &argument : engine->arguments)
        arguments.push_back(argument.c_str());
    QeAppEnvironment environment{};
    environment.struct_size = sizeof(QeAppEnvironment);
    environment.argument_count = int(arguments.size());
    environment.arguments = arguments.data();
    environment.assets_path = assetsPath.constData();
    environment.messenger = engine->messengers->appSide();
    environment.root_widget = root;
    try {
        return engine->entry(&environment);
    } catch (const std::exception &error) {
        qWarning("qengine: the application's entry threw: %s", error.what());
    } catch (...) {
        qWarning("qengine: the application's entry threw");
    }
    // An escaped error counts as failure, like a non-zero return, so the caller deletes the
    // controller.
    return -1;
}

} // namespace

extern "C" {

QeViewController *qe_view_controller_create(int width, int height, QeEngine *engine)
{
    if (!engine)
        return nullptr;
    if (engine->controller) {
        qWarning("qengine: the engine already runs a view");
        return nullptr;
    }
    auto *controller = new QeViewController(engine);
    quorrel::engine::EngineView *widget = controller->view.widget;
    // The size comes in physical pixels but Qt sizes widgets in logical ones: 1920 by 1080 at a
    // ratio of 1.5 becomes 1280 by 720, and never less than 1 by 1.
    const qreal ratio = widget->devicePixelRatioF();
    widget->resize(std::max(1, qRound(width / ratio)), std::max(1, qRound(height / ratio)));
    widget->setFrameWanted(engine->frameCallback != nullptr);

    const int result = startApplication(engine, widget);
    if (result != 0) {
        qWarning("qengine: the application's entry failed (%d)", result);
        // Deleting the controller deletes the engine too, so the host must not destroy the engine
        // after this failure.
        delete controller;
        return nullptr;
    }
    return controller;
}

void qe_view_controller_destroy(QeViewController *controller)
{
    delete controller;
}

QeEngine *qe_view_controller_get_engine(QeViewController *controller)
{
    return controller ? controller->engine : nullptr;
}

QeView *qe_view_controller_get_view(QeViewController *controller)
{
    return controller ? &controller->view : nullptr;
}

void qe_view_controller_force_redraw(QeViewController *controller)
{
    if (auto *widget = controller ? widgetOf(&controller->view) : nullptr)
        widget->requestFrame();
}

bool qe_view_controller_handle_top_level_window_message(QeViewController *controller, void *window,
                                                        uint32_t message, uintptr_t wparam,
                                                        intptr_t lparam, intptr_t *result)
{
    // Qt gets its window messages from its own native event handling; neither the engine nor
    // a plug-in takes any from the host.
    Q_UNUSED(controller);
    Q_UNUSED(window);
    Q_UNUSED(message);
    Q_UNUSED(wparam);
    Q_UNUSED(lparam);
    Q_UNUSED(result);
    return false;
}

uintptr_t qe_view_get_native_window(QeView *view)
{
    auto *widget = widgetOf(view);
    return widget ? uintptr_t(widget->winId()) : 0;
}

bool qe_view_open_as_window(QeView *view, const char *title, int x, int y)
{
    auto *widget = widgetOf(view);
    // Only a widget that is itself a top-level window can be titled and placed this way.
    if (!widget || !widget->isWindow())
        return false;
    // The application may have named its window already; its own title wins.
    if (widget->windowTitle().isEmpty())
        widget->setWindowTitle(QString::fromUtf8(title ? title : ""));
    widget->move(x, y);
    widget->setAttribute(Qt::WA_QuitOnClose, true);
    return true;
}

bool qe_view_reveal(QeView *view)
{
    auto *widget = widgetOf(view);
    if (!widget)
        return false;
    const bool wasVisible = widget->isVisible();
    // showNormal also restores a minimised or maximised window.
    widget->showNormal();
    return wasVisible;
}

} // extern "C"
