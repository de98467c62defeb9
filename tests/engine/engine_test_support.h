/*
 * Helpers shared by the engine tests. They build an engine project description whose C strings
 * stay valid, start a view controller running the fake application library, and provide small
 * recorders for the engine's C callbacks. Each recorder has a static function taking `void *self`.
 * The caller passes the recorder's address as user data and must keep the recorder alive for as
 * long as the engine may call it. fakeAppState reaches the fake library's global record through
 * the function that library exports.
 */
#pragma once

#include "fake_app_state.h"

#include "qe.h"

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace quorrel::test {

// The fake application's record; the library is the one the engines load, so this is their copy.
inline FakeAppState *fakeAppState()
{
    // The lambda runs only on the first call; later calls return the cached pointer. QLibrary's
    // destructor does not unload the library, so the pointer stays usable after `library` goes out
    // of scope.
    static FakeAppState *const state = [] {
        QLibrary library(QStringLiteral(FAKE_APP_PATH));
        return reinterpret_cast<FakeAppStateFunction>(library.resolve(fakeAppStateSymbol))();
    }();
    return state;
}

// An engine project whose strings live as long as the object.
class ProjectForTest
{
public:
    // Arguments are copied into m_arguments, then m_pointers is filled with their c_str() values.
    // m_project stores pointers into these members.
    explicit ProjectForTest(QByteArray library = FAKE_APP_PATH, QStringList arguments = {},
                            QByteArray assets = "data/app_assets", QByteArray icu = {})
        : m_library(std::move(library))
        , m_assets(std::move(assets))
        , m_icu(std::move(icu))
    {
        for (const QString &argument : arguments)
            m_arguments.push_back(argument.toStdString());
        // This second loop starts only after the first has finished. A push_back on m_arguments
        // can reallocate and move the strings, which would invalidate earlier c_str() pointers.
        for (const std::string &argument : m_arguments)
            m_pointers.push_back(argument.c_str());
        m_project.struct_size = sizeof(QeEngineProject);
        m_project.assets_path = m_assets.constData();
        // An empty ICU path is passed as nullptr rather than as an empty C string.
        m_project.icu_data_path = m_icu.isEmpty() ? nullptr : m_icu.constData();
        m_project.app_library_path = m_library.constData();
        m_project.entry_argument_count = int(m_pointers.size());
        m_project.entry_arguments = m_pointers.data();
    }

    void setEntryName(QByteArray name)
    {
        m_entry = std::move(name);
        // As with the ICU path, an empty name becomes nullptr, so the engine's default entry
        // applies.
        m_project.entry_name = m_entry.isEmpty() ? nullptr : m_entry.constData();
    }

    const QeEngineProject *get() const { return &m_project; }

private:
    QByteArray m_library;
    QByteArray m_assets;
    QByteArray m_icu;
    QByteArray m_entry;
    std::vector<std::string> m_arguments;
    std::vector<const char *> m_pointers;
    QeEngineProject m_project{};
};

struct ControllerDeleter
{
    // unique_ptr calls this only for non-null pointers, so an empty ControllerPtr destroys
    // nothing.
    void operator()(QeViewController *controller) const { qe_view_controller_destroy(controller); }
};
using ControllerPtr = std::unique_ptr<QeViewController, ControllerDeleter>;

// A view controller running the fake application with these arguments.
inline ControllerPtr startFakeApp(const QStringList &arguments = {}, int width = 640,
                                  int height = 480)
{
    // If engine creation fails, the result is an empty pointer. Otherwise the engine handle is
    // given to the controller and not kept here; tests reach it again through
    // qe_view_controller_get_engine.
    const ProjectForTest project(FAKE_APP_PATH, arguments);
    QeEngine *engine = qe_engine_create(project.get());
    if (!engine)
        return nullptr;
    return ControllerPtr(qe_view_controller_create(width, height, engine));
}

// Counts next-frame callbacks.
struct FrameCounter
{
    int frames = 0;

    // Passed as a next-frame callback with the counter's address as user data. Each call adds one.
    static void count(void *self) { ++static_cast<FrameCounter *>(self)->frames; }
};

// Records the messages a channel callback got and answers nothing by itself.
struct Inbox
{
    struct Message
    {
        QeMessenger *messenger = nullptr;
        QByteArray bytes;
        QeResponseHandle *response = nullptr;
    };
    QList<Message> messages;

    static void receive(QeMessenger *messenger, const uint8_t *message, size_t size,
                        QeResponseHandle *response, void *self)
    {
        // Copies the message bytes and keeps the response handle unanswered. A test answers it
        // later with respondBytes.
        static_cast<Inbox *>(self)->messages.append(
            {messenger, QByteArray(reinterpret_cast<const char *>(message), qsizetype(size)),
             response});
    }
};

// Records the replies that came back, and how many sends heard that the engine ended first.
struct Replies
{
    QList<QByteArray> replies;
    int engineEnded = 0;

    static void receive(const uint8_t *reply, size_t size, void *self)
    {
        auto *replies = static_cast<Replies *>(self);
        // A null reply pointer is the signal that the engine ended before replying.
        if (!reply) {
            ++replies->engineEnded;
            return;
        }
        replies->replies.append(QByteArray(reinterpret_cast<const char *>(reply), qsizetype(size)));
    }
};

inline bool sendBytes(QeMessenger *messenger, const char *channel, const QByteArray &bytes,
                      Replies *replies)
{
    // With no Replies object, no callback is registered and any reply is not recorded.
    return qe_messenger_send(messenger, channel,
                             reinterpret_cast<const uint8_t *>(bytes.constData()),
                             size_t(bytes.size()), replies ? &Replies::receive : nullptr, replies);
}

inline void respondBytes(QeMessenger *messenger, QeResponseHandle *response,
                         const QByteArray &bytes)
{
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(bytes.constData()),
                               size_t(bytes.size()));
}

} // namespace quorrel::test
