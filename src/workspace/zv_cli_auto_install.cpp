/*
 * Installs the command-line tool keyed "zv" through an install session and folds the result back
 * into a tool status list. ensureZvCliInstalled asks whether the tool answers, reads the session's
 * progress records until a verdict, a cancel or their end, and asks again when the records end
 * without a verdict. autoInstallZvCliIfNeeded calls it with messages ignored, then installs the
 * plug-in, inspects the tool again, replaces the statuses and persists them. A lifetime token
 * taken at each start guards every later step.
 */
#include "zv_cli_auto_install.h"

#include "core/logging/kx_logger.h"

#include <algorithm>
#include <optional>

namespace quorrel::workspace {

using namespace Qt::StringLiterals;

namespace {

// Built here, outside the coroutines: GCC 12 miscompiles string literals in their expressions.
const QString zvKey = u"zv"_s;
const QString installingText = u"zv CLI wird installiert..."_s;
const QString readingDropped = u"[ZvCli] reading the install records stopped"_s;

enum class RecordVerdict { readOn, succeeded, stop };

// Success is only remembered, and reading goes on; failure, cancelled and any unlisted value stop
// the reading.
RecordVerdict verdictOf(DeveloperToolInstallState state)
{
    switch (state) {
    case DeveloperToolInstallState::running:
        return RecordVerdict::readOn;
    case DeveloperToolInstallState::success:
        return RecordVerdict::succeeded;
    case DeveloperToolInstallState::failure:
    case DeveloperToolInstallState::cancelled:
        break;
    }
    return RecordVerdict::stop;
}

bool isZv(const DeveloperToolStatus &status)
{
    return status.executable == zvKey;
}

// Replaces every entry keyed "zv" and keeps the order and the count.
QList<DeveloperToolStatus> withZvStatus(const QList<DeveloperToolStatus> &tools,
                                        const DeveloperToolStatus &zvStatus)
{
    QList<DeveloperToolStatus> replaced;
    replaced.reserve(tools.size());
    for (const DeveloperToolStatus &status : tools)
        replaced.append(isZv(status) ? zvStatus : status);
    return replaced;
}

void ignoreMessage(const QString &) {}

} // namespace

ZvCliAutoInstall::ZvCliAutoInstall(Collaborators collaborators)
    : m_collaborators(std::move(collaborators))
{}

QCoro::Task<bool> ZvCliAutoInstall::ensureZvCliInstalled(MessageCallback onMessage,
                                                         CancelQuery shouldCancel)
{
    const auto alive = m_lifetime.token();
    auto asking = m_collaborators.zvCliIsInstalled();
    const bool answersAlready = co_await std::move(asking);
    if (answersAlready)
        co_return true;
    // Checked after the first await, so no install starts once the object is gone.
    if (!alive)
        co_return false;

    bool sawSuccess = false;
    bool stopped = false;
    try {
        if (onMessage)
            onMessage(installingText);
        // Inside the try, so an installTool that throws also gives false.
        const ToolInstallSession session = m_collaborators.installTool(zvKey);
        while (!stopped) {
            auto reading = session.next();
            const std::optional<ToolInstallProgress> record = co_await std::move(reading);
            if (!record)
                break;
            // Asked once a record has arrived and before its message is shown, so the message of
            // the cancelling record never reaches onMessage.
            if (shouldCancel && shouldCancel()) {
                session.cancel();
                stopped = true;
                break;
            }
            const QString message = record->message.trimmed();
            if (!message.isEmpty() && onMessage)
                onMessage(message);
            switch (verdictOf(record->state)) {
            case RecordVerdict::readOn:
                break;
            case RecordVerdict::succeeded:
                // The loop goes on, so a later failure record still sets stopped and turns the
                // result to false.
                sawSuccess = true;
                break;
            case RecordVerdict::stop:
                stopped = true;
                break;
            }
        }
    } catch (...) {
        core::KxLogger::dropped(readingDropped);
        stopped = true;
    }
    // stopped is checked before sawSuccess, so it wins over an earlier success.
    if (stopped)
        co_return false;
    if (sawSuccess)
        co_return true;
    if (!alive)
        co_return false;
    // The records ended without success or stop, so the tool itself decides.
    auto askingAgain = m_collaborators.zvCliIsInstalled();
    co_return co_await std::move(askingAgain);
}

QCoro::Task<QList<DeveloperToolStatus>>
ZvCliAutoInstall::autoInstallZvCliIfNeeded(QList<DeveloperToolStatus> tools)
{
    const auto alive = m_lifetime.token();
    // Only the first "zv" entry decides, yet withZvStatus later replaces all of them.
    const auto zv = std::find_if(tools.cbegin(), tools.cend(), isZv);
    if (zv == tools.cend() || zv->installed)
        co_return tools;

    const MessageCallback ignore = ignoreMessage;
    auto ensuring = ensureZvCliInstalled(ignore);
    const bool installed = co_await std::move(ensuring);
    if (!installed)
        co_return tools;
    // Throws instead of returning once the object is gone.
    alive.throwIfGone();

    auto plugin = m_collaborators.ensureAgentPluginInstalled(ignore);
    co_await std::move(plugin);
    alive.throwIfGone();
    auto inspecting = m_collaborators.inspectZvCli();
    const DeveloperToolStatus zvStatus = co_await std::move(inspecting);
    alive.throwIfGone();
    const QList<DeveloperToolStatus> replaced = withZvStatus(tools, zvStatus);
    auto persisting = m_collaborators.persistToolStatuses(replaced);
    co_await std::move(persisting);
    co_return replaced;
}

} // namespace quorrel::workspace
