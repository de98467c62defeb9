/*
 * Keeps the desktop bridge's RDP port and its two access switches in a preferences store, and
 * turns a switch on only after a TCP probe of that port on the loopback address succeeds.
 * initialize reads the stored values once, writes whatever is absent and then notifies. The
 * setters change the field and notify before they await the store write. The probe keeps a socket
 * and a clock timer in its own frame; a shared ProbeOutcome lets the first of connected, error or
 * time limit settle the answer and resume the waiting coroutine. A lifetime token checked after
 * awaits stops the work once the object is gone.
 */
#include "rdp_gateway_settings.h"

#include "core/async/resume.h"
#include "core/errors.h"
#include "core/logging/kx_logger.h"
#include "core/platform/clock.h"
#include "core/platform/preferences_store.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <coroutine>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorrel::remote {

namespace {

bool isValidPort(qint64 port)
{
    // The check also runs before the quint16 cast in the probe, so a value such as 70000 is
    // refused rather than turned into port 4464.
    return port >= 1 && port <= 65535;
}

// The first answer of a connection attempt: connected, failed, or the time limit.
struct ProbeOutcome
{
    // Empty until the first settle. Later calls are ignored, so an error or timeout after a
    // connection cannot change the answer.
    std::optional<bool> listening;
    // Set only by await_suspend. It is exchanged out before resuming, so the coroutine is resumed
    // at most once.
    std::coroutine_handle<> waiter;

    void settle(bool value)
    {
        if (listening)
            return;
        listening = value;
        if (waiter)
            core::resumeLater(std::exchange(waiter, {}));
    }
};

struct ProbeAwaiter
{
    std::shared_ptr<ProbeOutcome> outcome;

    // When the outcome settled before the co_await, the coroutine does not suspend and waiter
    // stays empty.
    bool await_ready() const noexcept { return outcome->listening.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
    bool await_resume() const noexcept { return *outcome->listening; }
};

// An unreadable flag reads as off: the desktop stays closed rather than open by mistake.
bool readFlag(const core::PreferencesStore &preferences, const QString &key)
{
    try {
        // An absent key also reads as off, through value_or.
        return preferences.boolean(key).value_or(false);
    } catch (const core::Error &) {
        core::KxLogger::dropped(u"[RdpGateway] unreadable preference "_s + key);
        return false;
    }
}

std::optional<qint64> readStoredPort(const core::PreferencesStore &preferences)
{
    try {
        // An absent key and an unreadable one both come back empty; initialize tells them apart
        // through contains.
        return preferences.integer(kRdpGatewayPortKey);
    } catch (const core::Error &) {
        core::KxLogger::dropped(u"[RdpGateway] unreadable preference "_s
                                + QString(kRdpGatewayPortKey));
        return std::nullopt;
    }
}

} // namespace

RdpGatewaySettings::RdpGatewaySettings(core::PreferencesStore &preferences, core::Clock &clock,
                                       std::chrono::milliseconds probeLimit, QObject *parent)
    : core::ChangeNotifier(parent)
    , m_preferences(preferences)
    , m_clock(clock)
    , m_probeLimit(probeLimit)
{}

RdpGatewaySettings::~RdpGatewaySettings() = default;

QCoro::Task<> RdpGatewaySettings::initialize(bool gatewayDefault)
{
    const auto alive = m_lifetime.token();
    const QString portKey = kRdpGatewayPortKey;
    const QString gatewayKey = kRdpGatewayEnabledKey;
    const QString browserKey = kRdpBrowserEnabledKey;

    const std::optional<qint64> storedPort = readStoredPort(m_preferences);
    // A key holding something unreadable is not absent: it stays, as an out-of-range value does.
    const bool portStored = m_preferences.contains(portKey);
    // Stored 0 or 70000 reads as 3389 here, but portStored is true, so the stored value is not
    // overwritten.
    m_port = storedPort && isValidPort(*storedPort) ? int(*storedPort) : kDefaultRdpPort;

    if (m_preferences.contains(gatewayKey)) {
        m_gatewayEnabled = readFlag(m_preferences, gatewayKey);
    } else {
        m_gatewayEnabled = gatewayDefault;
        // Written only when the key is absent, so a stored off survives a default of true on later
        // starts.
        co_await m_preferences.setBoolean(gatewayKey, gatewayDefault);
        // The object may be gone after the write; no member may be touched then, and no
        // notification follows.
        if (!alive)
            co_return;
    }

    // The browser flag gets no default write; absent reads as off.
    m_browserEnabled = readFlag(m_preferences, browserKey);

    if (!portStored) {
        const qint64 port = m_port;
        co_await m_preferences.setInteger(portKey, port);
        if (!alive)
            co_return;
    }
    // Reached only while the object lives, so observers get one notification after all three
    // values are set.
    notifyChanged();
}

QCoro::Task<bool> RdpGatewaySettings::portIsListening(int port, core::Clock &clock,
                                                      std::chrono::milliseconds limit)
{
    if (!isValidPort(port))
        co_return false;

    // Both live in this frame: when it ends, the socket's signals and the timer go with it.
    const auto outcome = std::make_shared<ProbeOutcome>();
    QTcpSocket socket;
    // The socket is the connection context, so these connections end with the socket when the
    // frame ends.
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [outcome] { outcome->settle(true); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &socket,
                     [outcome](QAbstractSocket::SocketError) { outcome->settle(false); });
    const std::unique_ptr<core::ClockTimer> timer =
        clock.schedule(limit, [outcome] { outcome->settle(false); });

    const QHostAddress loopback(QHostAddress::LocalHost);
    socket.connectToHost(loopback, quint16(port));
    ProbeAwaiter awaiter{outcome};
    const bool listening = co_await awaiter;
    // Drops an established connection at once, so the probe leaves nothing open on the port.
    socket.abort();
    co_return listening;
}

QCoro::Task<bool> RdpGatewaySettings::portIsListening(int port)
{
    // One clock for every probe through this overload.
    static core::SystemClock systemClock;
    co_return co_await portIsListening(port, systemClock, kPortProbeLimit);
}

QCoro::Task<bool> RdpGatewaySettings::setGatewayEnabled(bool enabled)
{
    const QString key = kRdpGatewayEnabledKey;
    co_return co_await setFlag(&RdpGatewaySettings::m_gatewayEnabled, key, enabled);
}

QCoro::Task<bool> RdpGatewaySettings::setBrowserEnabled(bool enabled)
{
    const QString key = kRdpBrowserEnabledKey;
    co_return co_await setFlag(&RdpGatewaySettings::m_browserEnabled, key, enabled);
}

QCoro::Task<bool> RdpGatewaySettings::setFlag(bool RdpGatewaySettings::*field, QString key,
                                              bool enabled)
{
    const auto alive = m_lifetime.token();
    if (enabled) {
        const int port = m_port;
        const std::chrono::milliseconds limit = m_probeLimit;
        // Port and limit are copied before the await; a setPort during the probe does not change
        // the port named in the log line.
        const bool listening = co_await portIsListening(port, m_clock, limit);
        if (!alive)
            co_return false;
        if (!listening) {
            core::KxLogger::info(u"[RdpGateway] nothing listens on port "_s
                                 + QString::number(port) + u"; "_s + key + u" stays off"_s);
            co_return false;
        }
    }
    // True even when the flag already had this value, since it is then as asked.
    co_await storeFlag(field, key, enabled);
    co_return true;
}

QCoro::Task<> RdpGatewaySettings::storeFlag(bool RdpGatewaySettings::*field, QString key,
                                            bool enabled)
{
    // An unchanged value neither notifies nor writes.
    if (this->*field == enabled)
        co_return;
    this->*field = enabled;
    notifyChanged();
    co_await m_preferences.setBoolean(key, enabled);
}

QCoro::Task<> RdpGatewaySettings::setPort(int port)
{
    // A new port leaves both flags as they are and starts no probe.
    if (!isValidPort(port) || port == m_port)
        co_return;
    m_port = port;
    notifyChanged();
    const QString key = kRdpGatewayPortKey;
    const qint64 value = port;
    co_await m_preferences.setInteger(key, value);
}

QCoro::Task<> RdpGatewaySettings::armBrowserAccess()
{
    const QString key = kRdpBrowserEnabledKey;
    // Skips setFlag, so no probe is made.
    co_await storeFlag(&RdpGatewaySettings::m_browserEnabled, key, true);
}

} // namespace quorrel::remote
