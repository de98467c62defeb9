/*
 * Stands in for an engine's channels. Each engine pointer gets one Channels with an application
 * side and a plug-in side, and a send on one side reaches the handlers of the other. Sends and
 * responses are queued as tasks and run one per posted message on a message-only window, so every
 * delivery and reply happens on a later turn of the thread's message loop. Ids link a send, the
 * handle its handler gets and the reply callback. AppScript drives the application side from a
 * script file, and endChannels drops pending work and answers outstanding sends with NULL.
 */
#include "fake_channels_hooks.h"
#include "fake_engine.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Linker-provided base of the module this code is linked into, used as the HINSTANCE for the task
// window's class.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {
struct Channels;
}

// One side of an engine's channels: the callbacks that this side set, by channel name.
struct QeMessenger
{
    struct Handler
    {
        // Both are stored together and handed back unchanged when a message arrives on the
        // channel.
        QeMessageCallback callback = nullptr;
        void *userData = nullptr;
    };

    Channels *channels = nullptr;
    // Set by the Channels constructor: appSide and pluginSide point at each other, and a send
    // delivers to the peer's handlers.
    QeMessenger *peer = nullptr;
    // At most one handler per channel name; setting again replaces it, and a null callback removes
    // it.
    std::map<std::string, Handler> handlers;
};

// One per plug-in name per engine; all of one engine's registrars share its pluginSide messenger.
struct QePluginRegistrar
{
    QeEngine *engine = nullptr;
    std::string name;
    QeMessenger *messenger = nullptr;
};

namespace {

class AppScript;

// Everything one engine's channels own: both sides, the registrars, the messages on their way.
struct Channels
{
    struct PendingReply
    {
        // Only sends that passed a reply callback get one of these.
        QeReplyCallback reply = nullptr;
        void *userData = nullptr;
    };

    explicit Channels(QeEngine *owner);
    ~Channels();

    void deliver(QeMessenger *to, const std::string &channel, const std::string &message,
                 std::uint64_t id);
    void answer(std::uint64_t id, const std::string &data);

    QeEngine *engine;
    QeMessenger appSide;
    QeMessenger pluginSide;
    // Owned here, so a registrar pointer handed to a plug-in stays valid until endChannels erases
    // the Channels.
    std::map<std::string, std::unique_ptr<QePluginRegistrar>> registrars;
    // Ids are never reused, so a second answer to one message is recognised instead of answering
    // another.
    std::uint64_t lastId = 0;
    // Ids handed to a handler whose response has not come yet; a response with any other id is
    // logged as an error.
    std::set<std::uint64_t> awaitingResponse;
    // Reply callbacks still owed an answer; each is removed before it is called, and at the end
    // all left are called with NULL.
    std::map<std::uint64_t, PendingReply> unanswered;
    // Once true, qe_messenger_send refuses and a NULL reply does not resume the script.
    bool ending = false;
    std::unique_ptr<AppScript> script;
};

// Keyed by the pointer value alone; the engine is never dereferenced here, so any distinct address
// works.
std::map<QeEngine *, std::unique_ptr<Channels>> &engines()
{
    static std::map<QeEngine *, std::unique_ptr<Channels>> all;
    return all;
}

Channels *channelsOf(QeEngine *engine, bool create)
{
    auto &all = engines();
    const auto found = all.find(engine);
    if (found != all.end())
        return found->second.get();
    if (!create)
        return nullptr;
    // First use of an engine with create set makes its Channels; with create false an unknown
    // engine gives nullptr.
    return all.emplace(engine, std::make_unique<Channels>(engine)).first->second.get();
}

// Deliveries and replies wait here for a later turn of the thread's message loop: each queued
// task posts one message to a message-only window, which runs the oldest task.
struct Task
{
    // Lets endChannels drop only the tasks of the engine that ends.
    Channels *owner;
    std::function<void()> run;
};

std::deque<Task> &tasks()
{
    static std::deque<Task> queue;
    return queue;
}

constexpr UINT runTaskMessage = WM_APP + 1;

LRESULT CALLBACK taskWindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // WM_APP + 1 lies in the application range, so system messages to this window fall through to
    // the default procedure.
    if (message != runTaskMessage)
        return DefWindowProcW(window, message, wparam, lparam);
    // A task dropped with its engine leaves its message behind; it then runs a later task early,
    // which is still a later turn than that task's send.
    if (tasks().empty())
        return 0;
    // Moved out and popped before running, so a task that posts more tasks appends behind the
    // queue's remaining ones.
    Task task = std::move(tasks().front());
    tasks().pop_front();
    task.run();
    return 0;
}

HWND taskWindow()
{
    // A static initialised once: if creation fails, the null window is kept and every later post
    // fails too.
    static HWND window = [] {
        const HINSTANCE module = reinterpret_cast<HINSTANCE>(&__ImageBase);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = taskWindowProcedure;
        windowClass.hInstance = module;
        windowClass.lpszClassName = L"QuorrelFakeEngineChannels";
        RegisterClassExW(&windowClass);
        HWND made = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                    HWND_MESSAGE, nullptr, module, nullptr);
        if (!made)
            fake_engine::log("error no channel window (" + std::to_string(GetLastError()) + ")");
        return made;
    }();
    return window;
}

bool post(Channels *owner, std::function<void()> run)
{
    HWND window = taskWindow();
    if (!window)
        return false;
    tasks().push_back(Task{owner, std::move(run)});
    // The push is undone when posting fails, so queued tasks and posted messages stay one to one.
    if (!PostMessageW(window, runTaskMessage, 0, 0)) {
        tasks().pop_back();
        return false;
    }
    return true;
}

QeResponseHandle *handleFromId(std::uint64_t id)
{
    // The id travels as the pointer value and is never dereferenced; lastId is pre-incremented, so
    // ids start at 1 and a handle is never null.
    return reinterpret_cast<QeResponseHandle *>(static_cast<std::uintptr_t>(id));
}

std::uint64_t idFromHandle(QeResponseHandle *handle)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(handle));
}

const std::uint8_t *bytesOf(const std::string &data)
{
    // data() of an empty string still points at a terminating zero, so an answer is never NULL.
    return reinterpret_cast<const std::uint8_t *>(data.data());
}

// Bytes as one log line: control bytes are written as \xNN so a message cannot break the line.
std::string printable(const std::uint8_t *data, size_t size)
{
    // Shown as "null", unlike an empty answer, which prints nothing, so the log tells an ended
    // engine's NULL reply from an empty reply.
    if (!data)
        return "null";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char byte = data[i];
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            // A newline, byte 0x0a, becomes the four characters \x0a; escaped holds those and the
            // terminating zero.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// The scripted application side: `send <channel> <message>` sends and waits for its reply before
// the next line runs, `listen <channel>` logs every message arriving there, `quit` ends the
// message loop. Replies and events go to the log, so a test reads what the application saw.
class AppScript
{
public:
    AppScript(Channels &channels, std::vector<std::string> lines)
        : m_channels(channels)
        , m_lines(std::move(lines))
    {}

    void resume()
    {
        // Runs lines until a send is waiting for its reply; onReply calls resume again to continue
        // from m_next.
        while (!m_waiting && m_next < m_lines.size())
            execute(m_lines[m_next++]);
        // m_ended makes "script end" appear once even if resume is called again.
        if (!m_waiting && !m_ended) {
            m_ended = true;
            fake_engine::log("script end");
        }
    }

private:
    struct SentRequest
    {
        AppScript *script;
        std::string channel;
    };

    void execute(const std::string &line)
    {
        if (line.empty() || line[0] == '#')
            return;
        // "send test/gate C:\a b.txt" gives command "send", channel "test/gate" and message "C:\a
        // b.txt"; "quit" leaves rest, channel and message empty.
        const auto space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        const auto channelEnd = rest.find(' ');
        const std::string channel = rest.substr(0, channelEnd);
        const std::string message =
            channelEnd == std::string::npos ? std::string() : rest.substr(channelEnd + 1);
        if (command == "send" && !channel.empty()) {
            // Owned by onReply once sent, which frees it through a unique_ptr; freed here when the
            // send is refused.
            auto *request = new SentRequest{this, channel};
            if (qe_messenger_send(&m_channels.appSide, channel.c_str(), bytesOf(message),
                                  message.size(), &AppScript::onReply, request)) {
                m_waiting = true;
            } else {
                delete request;
                fake_engine::log("error not sent " + channel);
            }
        } else if (command == "listen" && !channel.empty()) {
            m_listened.push_back(channel);
            // The user data is the deque element, which later push_back calls do not move.
            qe_messenger_set_callback(&m_channels.appSide, channel.c_str(), &AppScript::onEvent,
                                      &m_listened.back());
        } else if (command == "quit") {
            // The message loop then gets WM_QUIT with wParam 0.
            PostQuitMessage(0);
        } else {
            fake_engine::log("error script line " + line);
        }
    }

    static void onReply(const std::uint8_t *reply, size_t size, void *userData)
    {
        const std::unique_ptr<SentRequest> request(static_cast<SentRequest *>(userData));
        fake_engine::log("reply " + request->channel + " " + printable(reply, size));
        AppScript *script = request->script;
        script->m_waiting = false;
        // A NULL reply only comes from endChannels, so no further lines run after the engine ends.
        if (reply && !script->m_channels.ending)
            script->resume();
    }

    static void onEvent(QeMessenger *messenger, const std::uint8_t *message, size_t size,
                        QeResponseHandle *response, void *userData)
    {
        const auto *channel = static_cast<const std::string *>(userData);
        fake_engine::log("event " + *channel + " " + printable(message, size));
        // Every event is answered empty, so a plug-in sender with a reply callback gets a non-NULL
        // empty answer.
        qe_messenger_send_response(messenger, response, nullptr, 0);
    }

    Channels &m_channels;
    std::vector<std::string> m_lines;
    // A deque, so the names the callbacks point at stay where they are.
    std::deque<std::string> m_listened;
    size_t m_next = 0;
    bool m_waiting = false;
    bool m_ended = false;
};

std::vector<std::string> readLines(const std::string &path)
{
    std::vector<std::string> lines;
    // A missing script leaves no lines, so resume logs "script end" at once.
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        fake_engine::log("error no script " + path);
        return lines;
    }
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    size_t start = 0;
    // "a\r\nb\n" gives "a" and "b": the trailing \r is dropped, and a final newline adds no empty
    // line because start then equals the size.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

Channels::Channels(QeEngine *owner)
    : engine(owner)
{
    appSide.channels = this;
    appSide.peer = &pluginSide;
    pluginSide.channels = this;
    pluginSide.peer = &appSide;
}

Channels::~Channels() = default;

void Channels::deliver(QeMessenger *to, const std::string &channel, const std::string &message,
                       std::uint64_t id)
{
    // With no handler on the channel the sender still gets an empty answer.
    const auto found = to->handlers.find(channel);
    if (found == to->handlers.end()) {
        // Already a later turn than the send, so the empty answer can go straight back.
        answer(id, std::string());
        return;
    }
    // A copy: the callback may replace or remove itself.
    const QeMessenger::Handler handler = found->second;
    // Recorded before the callback, so a response given inside the callback is accepted.
    awaitingResponse.insert(id);
    handler.callback(to, bytesOf(message), message.size(), handleFromId(id), handler.userData);
}

void Channels::answer(std::uint64_t id, const std::string &data)
{
    // Only sends with a reply callback are found here, once each; erasing before calling lets the
    // callback send again.
    const auto found = unanswered.find(id);
    if (found == unanswered.end())
        return;
    const PendingReply pending = found->second;
    unanswered.erase(found);
    pending.reply(bytesOf(data), data.size(), pending.userData);
}

std::wstring wideFromUtf8(const std::string &text)
{
    // An empty input returns at once, before the conversion is asked for a length.
    if (text.empty())
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
    return wide;
}

std::wstring executableFolder()
{
    // 32768 characters is the longest extended-length path; the path keeps its trailing slash, so
    // "C:\t\driver.exe" gives "C:\t\".
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    path.resize(length);
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Loaded at the first request and kept for the rest of the process; a failure is tried again.
HMODULE pluginLibrary(const std::string &name)
{
    // Only successful loads are kept, so a missing DLL is looked for again on the next request.
    static std::map<std::string, HMODULE> loaded;
    const auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    const std::wstring path = executableFolder() + wideFromUtf8(name) + L".dll";
    // With a full path this flag has the DLL's own folder searched for its dependencies.
    HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library)
        loaded.emplace(name, library);
    return library;
}

// "deep_link_test_gate" gives "DeepLinkTestGate"; only a lower-case letter first or after an
// underscore is raised, and digits stay.
std::string camelCase(const std::string &name)
{
    std::string camel;
    bool upper = true;
    for (const char c : name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        camel += upper && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        upper = false;
    }
    return camel;
}

void endChannels(QeEngine *engine)
{
    auto &all = engines();
    const auto found = all.find(engine);
    if (found == all.end())
        return;
    Channels *channels = found->second.get();
    // Nothing queued runs any more, and nothing new is taken while the senders hear of the end.
    channels->ending = true;
    auto &queue = tasks();
    // Tasks of other engines stay queued; their posted messages then run later tasks early, which
    // taskWindowProcedure tolerates.
    for (auto it = queue.begin(); it != queue.end();)
        it = it->owner == channels ? queue.erase(it) : it + 1;
    // The map is emptied before the callbacks run, so anything they answer or send finds nothing
    // owed and ending already set.
    const auto unanswered = std::exchange(channels->unanswered, {});
    for (const auto &[id, pending] : unanswered)
        pending.reply(nullptr, 0, pending.userData);
    // Destroys the registrars, both messengers and the script, so pointers to them held elsewhere
    // no longer refer to anything.
    all.erase(engine);
}

} // namespace

namespace fake_engine {

void applicationStarted(QeEngine *engine)
{
    Channels *channels = channelsOf(engine, true);
    const std::string path = setting("APP_SCRIPT");
    // Does nothing without an APP_SCRIPT setting or when this engine's script already started.
    if (path.empty() || channels->script)
        return;
    channels->script = std::make_unique<AppScript>(*channels, readLines(path));
    channels->script->resume();
}

void engineEnding(QeEngine *engine)
{
    endChannels(engine);
}

} // namespace fake_engine

extern "C" {

void quorrel_fake_engine_start_application(QeEngine *engine)
{
    if (engine)
        fake_engine::applicationStarted(engine);
}

void quorrel_fake_engine_end(QeEngine *engine)
{
    fake_engine::engineEnding(engine);
}

QePluginRegistrar *qe_engine_get_plugin_registrar(QeEngine *engine, const char *plugin_name)
{
    if (!engine || !plugin_name)
        return nullptr;
    Channels *channels = channelsOf(engine, true);
    // The first request for a name creates its registrar; later requests for that name return the
    // same pointer.
    auto &registrar = channels->registrars[plugin_name];
    if (!registrar)
        registrar.reset(new QePluginRegistrar{engine, plugin_name, &channels->pluginSide});
    return registrar.get();
}

void *qe_plugin_get_symbol(const char *plugin_name, const char *symbol_name)
{
    if (!plugin_name || !symbol_name)
        return nullptr;
    HMODULE library = pluginLibrary(plugin_name);
    if (!library)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(library, symbol_name));
}

bool qe_engine_register_plugin(QeEngine *engine, const char *plugin_name)
{
    QePluginRegistrar *registrar = qe_engine_get_plugin_registrar(engine, plugin_name);
    if (!registrar)
        return false;
    using Entry = void (*)(QePluginRegistrar *);
    // For "deep_link_plugin" the entry looked up is DeepLinkPluginRegisterWithRegistrar in
    // deep_link_plugin.dll beside the executable.
    const std::string entryName = camelCase(plugin_name) + "RegisterWithRegistrar";
    // Through void (*)(): a cast between unrelated function types would warn.
    const auto entry = reinterpret_cast<Entry>(
        reinterpret_cast<void (*)()>(qe_plugin_get_symbol(plugin_name, entryName.c_str())));
    if (!entry) {
        std::fprintf(stderr, "qengine: plug-in %s: no library or no %s\n", plugin_name,
                     entryName.c_str());
        fake_engine::log(std::string("register_plugin ") + plugin_name + " missing");
        return false;
    }
    entry(registrar);
    fake_engine::log(std::string("register_plugin ") + plugin_name);
    return true;
}

QeMessenger *qe_plugin_registrar_get_messenger(QePluginRegistrar *registrar)
{
    return registrar ? registrar->messenger : nullptr;
}

QeView *qe_plugin_registrar_get_view(QePluginRegistrar *registrar)
{
    return registrar ? fake_engine::viewOf(registrar->engine) : nullptr;
}

bool qe_messenger_send(QeMessenger *messenger, const char *channel, const uint8_t *message,
                       size_t size, QeReplyCallback reply, void *user_data)
{
    // A null message is allowed only with size 0 and is sent as empty.
    if (!messenger || !channel || (!message && size > 0))
        return false;
    Channels *channels = messenger->channels;
    if (channels->ending)
        return false;
    const std::uint64_t id = ++channels->lastId;
    if (reply)
        channels->unanswered.emplace(id, Channels::PendingReply{reply, user_data});
    // Copied, so the caller's buffer need not outlive the call.
    std::string bytes = message ? std::string(reinterpret_cast<const char *>(message), size)
                                : std::string();
    const bool queued =
        post(channels, [channels, to = messenger->peer, name = std::string(channel),
                        bytes = std::move(bytes), id] { channels->deliver(to, name, bytes, id); });
    // A send that was not queued never replies, so its pending callback is removed.
    if (!queued)
        channels->unanswered.erase(id);
    return queued;
}

void qe_messenger_set_callback(QeMessenger *messenger, const char *channel,
                               QeMessageCallback callback, void *user_data)
{
    if (!messenger || !channel)
        return;
    if (callback)
        messenger->handlers[channel] = QeMessenger::Handler{callback, user_data};
    else
        messenger->handlers.erase(channel);
}

void qe_messenger_send_response(QeMessenger *messenger, QeResponseHandle *response,
                                const uint8_t *data, size_t size)
{
    if (!messenger)
        return;
    Channels *channels = messenger->channels;
    const std::uint64_t id = idFromHandle(response);
    // Consumes the id, so a second response to the same message lands in the error branch.
    if (channels->awaitingResponse.erase(id) == 0) {
        // The log says so, so a test sees a plug-in that answers twice.
        std::fprintf(stderr, "qengine: ignored a response to a message that has no answer "
                             "outstanding\n");
        fake_engine::log("error response without a message");
        return;
    }
    // Without a reply callback, or once endChannels has answered it, the response is accepted and
    // dropped.
    if (!channels->unanswered.contains(id))
        return;
    std::string bytes = data ? std::string(reinterpret_cast<const char *>(data), size)
                             : std::string();
    // The reply, like the delivery, runs on a later loop turn than this call.
    post(channels, [channels, id, bytes = std::move(bytes)] { channels->answer(id, bytes); });
}

} // extern "C"
