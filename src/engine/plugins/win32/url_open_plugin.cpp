// The URL plug-in on Windows: the shell opens the addresses that the shared rule accepts.
#include "url_open_plugin.h"
#include "url_rules.h"

#include <windows.h>

#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::wstring wideFromUtf8(std::string_view text)
{
    if (text.empty())
        return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), wide.data(),
                        length);
    return wide;
}

using Opener = bool (*)(const std::string &address);

bool openWithShell(const std::string &address)
{
    const std::wstring wide = wideFromUtf8(address);
    if (wide.empty())
        return false;
    // Values above 32 mean the shell took it.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

// QUORREL_URL_OPEN_PLUGIN_RECORD names a file: the addresses that would be opened are appended to
// it, one a line, and nothing is started. Tests under wine use it, where the shell would hand the
// address to the Linux desktop.
std::wstring &recordFile()
{
    static std::wstring path;
    return path;
}

bool recordAddress(const std::string &address)
{
    FILE *file = _wfopen(recordFile().c_str(), L"ab");
    if (!file)
        return false;
    std::fprintf(file, "%s\n", address.c_str());
    std::fclose(file);
    return true;
}

Opener &currentOpener()
{
    static Opener opener = openWithShell;
    return opener;
}

std::string answer(std::string_view message)
{
    const nlohmann::json request = nlohmann::json::parse(message, nullptr, false);
    bool opened = false;
    if (request.is_object()) {
        const auto address = request.find("url");
        if (address != request.end() && address->is_string()) {
            const std::string &text = address->get_ref<const std::string &>();
            opened = quorrel::engine::url_open::isOpenableAddress(text) && currentOpener()(text);
        }
    }
    return opened ? R"({"opened":true})" : R"({"opened":false})";
}

void onMessage(QeMessenger *messenger, const uint8_t *message, size_t size,
               QeResponseHandle *response, void *)
{
    const std::string reply =
        answer(std::string_view(reinterpret_cast<const char *>(message), size));
    qe_messenger_send_response(messenger, response,
                               reinterpret_cast<const uint8_t *>(reply.data()), reply.size());
}

} // namespace

extern "C" void UrlOpenPluginRegisterWithRegistrar(QePluginRegistrar *registrar)
{
    QeMessenger *messenger = qe_plugin_registrar_get_messenger(registrar);
    if (!messenger)
        return;
    if (const wchar_t *record = _wgetenv(L"QUORREL_URL_OPEN_PLUGIN_RECORD"); record && *record) {
        recordFile() = record;
        currentOpener() = recordAddress;
    }
    qe_messenger_set_callback(messenger, URL_OPEN_PLUGIN_CHANNEL, &onMessage, nullptr);
}
