// A stand-in for the application library: puts a labelled child into the engine's view, records
// what the engine handed over and answers one channel. Its launch arguments steer it:
//   --fail        the entry reports failure
//   --throw       the entry throws
//   --no-child    the view stays empty
//   --title=TEXT  names the window, as the real application does
#include "fake_app_state.h"

#include "qe.h"

#include <QLabel>
#include <QPaintEvent>

#include <stdexcept>

#define FAKE_APP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The only record of the library, handed out by fake_app_state. Each start resets the per-start
// fields, but `starts` keeps counting across starts.
FakeAppState g_state;

class CountingLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Counting every paint lets tests tell that the child was actually drawn inside the engine's
    // view.
    void paintEvent(QPaintEvent *event) override
    {
        ++g_state.childPaints;
        QLabel::paintEvent(event);
    }
};

// Replies with "echo:" followed by the message bytes, for example "hi" becomes "echo:hi". Each
// message is answered once through its own response handle.
void echo(QeMessenger *messenger, const uint8_t *message, size_t size, QeResponseHandle *response,
          void *)
{
    const QByteArray reply =
        "echo:" + QByteArray(reinterpret_cast<const char *>(message), qsizetype(size));
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(reply.constData()),
                               size_t(reply.size()));
}

// Records everything it was given before looking at the options, so a failing or throwing start
// still leaves what it saw. --fail is checked before --throw, so it wins when both are given. The
// echo channel is registered only on success.
int start(const QeAppEnvironment *environment, const char *entryName)
{
    ++g_state.starts;
    g_state.entryName = QString::fromLatin1(entryName);
    g_state.arguments.clear();
    for (int i = 0; i < environment->argument_count; ++i)
        g_state.arguments.append(QString::fromUtf8(environment->arguments[i]));
    g_state.assetsPath = QString::fromUtf8(environment->assets_path);
    g_state.messenger = environment->messenger;
    g_state.root = static_cast<QWidget *>(environment->root_widget);
    // Cleared so that a --no-child start does not keep the previous start's child.
    g_state.child = nullptr;
    g_state.childPaints = 0;

    if (g_state.arguments.contains(QLatin1String("--fail")))
        return 3;
    if (g_state.arguments.contains(QLatin1String("--throw")))
        throw std::runtime_error("fake application refuses to start");
    for (const QString &argument : std::as_const(g_state.arguments)) {
        if (argument.startsWith(QLatin1String("--title=")))
            g_state.root->window()->setWindowTitle(argument.mid(8));
    }
    if (!g_state.arguments.contains(QLatin1String("--no-child"))) {
        // The label is parented to the root widget, which owns it.
        auto *label = new CountingLabel(QStringLiteral("Fake application"), g_state.root);
        label->setObjectName(QStringLiteral("fake-app-label"));
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(true);
        g_state.child = label;
    }
    qe_messenger_set_callback(environment->messenger, fakeAppEchoChannel, &echo, nullptr);
    return 0;
}

} // namespace

FAKE_APP_EXPORT FakeAppState *fake_app_state()
{
    return &g_state;
}

FAKE_APP_EXPORT int qe_app_main(const QeAppEnvironment *environment)
{
    return start(environment, QE_APP_DEFAULT_ENTRY);
}

FAKE_APP_EXPORT int fake_app_second_entry(const QeAppEnvironment *environment)
{
    return start(environment, fakeAppSecondEntry);
}
