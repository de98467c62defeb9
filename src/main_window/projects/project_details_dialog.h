#pragma once

#include "main_window/projects/project_opening_controller.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QWidget;

namespace quorrel::core {
class ImageLoader;
}

namespace quorrel::main_window {

// The project's details over the window (at most 640 × 720, the body scrolls), rebuilt when the
// state's project changes. A click beside it, Escape or the close button end it without an
// action; any other button ends it with the button's action. None as well when the context
// went away.
QCoro::Task<std::optional<ProjectDetailsAction>>
showProjectDetailsDialog(QWidget *context, std::shared_ptr<ProjectDetailsState> state,
                         core::ImageLoader *images);

} // namespace quorrel::main_window
