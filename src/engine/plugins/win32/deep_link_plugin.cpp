// The deep-link plug-in on Windows: the start link from the launch arguments, later links from
// later starts through the hand-over window, kept until the application listens.
#include "deep_link_plugin.h"

#include "deep_link_hand_over.h"
#include "link_relay_core.h"
#include "link_rules.h"
#include "qe.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorrel::engine::deep_links::win32 {

namespace {

void note(const wchar_t *text)
{
    OutputDebugStringW(text);
}

// The engine's calls, from the qengine.dll that loaded this plug-in. Looked up rather than
// imported, so that the host's hand-over step needs no engine in the process.
struct EngineCalls
{
    decltype(&qe_plugin_registrar_get_messenger) messengerOf = nullptr;
    decltype(&qe_messenger_send) send = nullptr;
    decltype(&qe_messenger_set_callback) setCallback = nullptr;
    decltype(&qe_messenger_send_response) respond = nullptr;

    bool complete() const { return messengerOf && send && setCallback && respond; }
};

template<typename Function>
void lookUp(HMODULE engine, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(engine, name)));
}

const EngineCalls &engineCalls()
{
    static const EngineCalls calls = [] {
        EngineCalls found;
        if (HMODULE engine = GetModuleHandleW(L"qengine.dll")) {
            lookUp(engine, "qe_plugin_registrar_get_messenger", found.messengerOf);
            lookUp(engine, "qe_messenger_send", found.send);
            lookUp(engine, "qe_messenger_set_callback", found.setCallback);
            lookUp(engine, "qe_messenger_send_response", found.respond);
        }
        return found;
    }();
    return calls;
}

struct StartLink
{
    bool toldByHost = false;
    std::optional<std::string> link;
};

StartLink &startLink()
{
    static StartLink current;
    return current;
}

// What one registration holds; the window goes with it.
struct Registration
{
    QeMessenger *messenger = nullptr;
    std::unique_ptr<LinkRelayCore> relay;
    std::unique_ptr<HandOverWindow> window;
};

std::unique_ptr<Registration> &registration()
{
    static std::unique_ptr<Registration> current;
    return current;
}

void onRequest(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    std::string reply;
    try {
        if (const auto &current = registration(); current && current->messenger == messenger)
            reply = current->relay->answer(
                std::string_view(reinterpret_cast<const char *>(message), message ? size : 0));
    } catch (...) {
        note(L"deep links: a request went unanswered, its answer failed");
        reply.clear();
    }
    engineCalls().respond(messenger, response, reinterpret_cast<const uint8_t *>(reply.data()),
                          reply.size());
}

std::optional<std::string> startLinkOfThisProgram()
{
    if (startLink().toldByHost)
        return startLink().link;
    // The host said nothing, so the process's own command line.
    return firstAppLink(commandLineArguments());
}

} // namespace

} // namespace quorrel::engine::deep_links::win32

using namespace quorrel::engine::deep_links;
using namespace quorrel::engine::deep_links::win32;

extern "C" void DeepLinkPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    try {
        const EngineCalls &calls = engineCalls();
        if (!calls.complete()) {
            note(L"deep links: not registered, qengine.dll lacks the channel calls");
            return;
        }
        QeMessenger *messenger = calls.messengerOf(registrar);
        if (!messenger)
            return;
        // The earlier registration goes first, so that its window is gone when ours opens.
        if (registration())
            calls.setCallback(registration()->messenger, DEEP_LINK_PLUGIN_CHANNEL, nullptr,
                              nullptr);
        registration().reset();

        auto current = std::make_unique<Registration>();
        current->messenger = messenger;
        current->relay = std::make_unique<LinkRelayCore>(
            startLinkOfThisProgram(), [messenger](const std::string &event) {
                engineCalls().send(messenger, DEEP_LINK_PLUGIN_EVENT_CHANNEL,
                                   reinterpret_cast<const uint8_t *>(event.data()), event.size(),
                                   nullptr, nullptr);
            });
        LinkRelayCore *relay = current->relay.get();
        current->window =
            std::make_unique<HandOverWindow>([relay](std::string link) { relay->deliver(link); });
        // Without the window (another program of the desktop has it) only the start link comes.
        if (!current->window->open())
            note(L"deep links: another program takes the later links");
        calls.setCallback(messenger, DEEP_LINK_PLUGIN_CHANNEL, &onRequest, nullptr);
        registration() = std::move(current);
    } catch (...) {
        note(L"deep links: not registered, the registration failed");
    }
}

extern "C" bool DeepLinkPluginHandOverToRunningInstance(int argument_count,
                                                        const char *const *arguments)
{
    try {
        std::vector<std::string> texts;
        for (int i = 0; arguments && i < argument_count; ++i)
            texts.emplace_back(arguments[i] ? arguments[i] : "");
        const std::optional<std::string> link = firstAppLink(texts);
        startLink() = StartLink{true, link};
        return link && handOverLink(*link);
    } catch (...) {
        note(L"deep links: no hand-over, it failed");
        return false;
    }
}
