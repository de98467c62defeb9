// resource_probe <executable>: loads the executable as a data file and prints its resources, one
// fact a line:
//   string <name> <value>            the version record's strings (first translation)
//   translation <language> <code page>
//   file-version a.b.c.d / product-version a.b.c.d / file-type <n>
//   icon <pixels> bits <n> image <png|bitmap> <width>x<height> depth <n>
//                                    each image of icon group 101, as its entry and its data say
//   manifest <text>                  the application manifest, on one line
// Exit code 1 when the file does not load, 0 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A view of a resource's bytes inside the loaded module, valid until FreeLibrary. data stays null
// when the resource is absent.
struct Resource
{
    const unsigned char *data = nullptr;
    DWORD size = 0;
};

// Any failing step gives an empty Resource, which callers test through data.
Resource find(HMODULE module, LPCWSTR name, LPCWSTR type)
{
    HRSRC info = FindResourceW(module, name, type);
    if (!info)
        return {};
    HGLOBAL loaded = LoadResource(module, info);
    if (!loaded)
        return {};
    return {static_cast<const unsigned char *>(LockResource(loaded)), SizeofResource(module, info)};
}

// The measured length counts the terminating NUL, so the string gets length - 1 characters. A
// failed conversion gives an empty string, and an empty input skips the second call.
std::string utf8(const wchar_t *text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string result(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    return result;
}

// Prints the fixed versions, then the first translation only, then those of the eight named
// strings that exist under it.
void printVersion(HMODULE module)
{
    const Resource version = find(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (!version.data) {
        std::printf("no-version-record\n");
        return;
    }
    // VerQueryValueW wants a buffer it may write to.
    std::vector<unsigned char> copy(version.data, version.data + version.size);
    copy.resize(version.size * 2);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // Each 32-bit field holds two parts, high word first: dwFileVersionMS 0x00010002 with
    // dwFileVersionLS 0x00030004 prints 1.2.3.4.
    if (VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) && fixed) {
        std::printf("file-version %u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwFileVersionMS)),
                    unsigned(LOWORD(fixed->dwFileVersionMS)),
                    unsigned(HIWORD(fixed->dwFileVersionLS)),
                    unsigned(LOWORD(fixed->dwFileVersionLS)));
        std::printf("product-version %u.%u.%u.%u\n", unsigned(HIWORD(fixed->dwProductVersionMS)),
                    unsigned(LOWORD(fixed->dwProductVersionMS)),
                    unsigned(HIWORD(fixed->dwProductVersionLS)),
                    unsigned(LOWORD(fixed->dwProductVersionLS)));
        std::printf("file-type %lu\n", fixed->dwFileType);
    }
    struct Translation
    {
        WORD language;
        WORD codePage;
    } *translations = nullptr;
    // Fewer bytes than one language and code-page pair ends the output with no-translation and no
    // strings.
    if (!VerQueryValueW(copy.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void **>(&translations), &length)
        || length < sizeof(Translation)) {
        std::printf("no-translation\n");
        return;
    }
    std::printf("translation %04x %04x\n", translations->language, translations->codePage);
    const wchar_t *names[] = {L"CompanyName",    L"FileDescription", L"FileVersion",
                              L"InternalName",   L"LegalCopyright",  L"OriginalFilename",
                              L"ProductName",    L"ProductVersion"};
    for (const wchar_t *name : names) {
        wchar_t path[128];
        // The key joins language and code page as eight hex digits, e.g. 0x0409 and 0x04b0 give
        // \StringFileInfo\040904b0\CompanyName.
        std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations->language,
                      translations->codePage, name);
        wchar_t *value = nullptr;
        if (VerQueryValueW(copy.data(), path, reinterpret_cast<void **>(&value), &length) && value)
            std::printf("string %s %s\n", utf8(name).c_str(), utf8(value).c_str());
    }
}

#pragma pack(push, 2)
// Packed to 2 so its 14 bytes match the entries that follow the 6-byte group header; entries are
// copied out with memcpy rather than read in place.
struct GroupIconEntry
{
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// PNG stores integers most significant byte first, so bytes 00 00 01 00 give 256.
unsigned bigEndian(const unsigned char *p)
{
    return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | p[3];
}

void printIcons(HMODULE module)
{
    const Resource group = find(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    if (!group.data || group.size < 6) {
        std::printf("no-icon-group\n");
        return;
    }
    // The entry count sits at offset 4 of the header. The loop stops at that count or at the first
    // entry that would reach past the resource's end.
    WORD count = 0;
    std::memcpy(&count, group.data + 4, sizeof count);
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupIconEntry) <= group.size; ++i) {
        GroupIconEntry entry;
        std::memcpy(&entry, group.data + 6 + i * sizeof(GroupIconEntry), sizeof entry);
        // A width byte of 0 is printed as 256.
        const unsigned pixels = entry.width == 0 ? 256 : entry.width;
        std::printf("icon %u bits %u", pixels, entry.bits);
        const Resource image = find(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        static const unsigned char pngSignature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        // 33 bytes cover the signature, the IHDR chunk's length and type, its 13 data bytes and
        // its CRC, so the reads at offsets 16 to 25 stay inside.
        if (image.data && image.size >= 33 && std::memcmp(image.data, pngSignature, 8) == 0) {
            // IHDR: width, height, bit depth, colour type (6: RGBA).
            const unsigned depth = image.data[25] == 6 ? image.data[24] * 4u : image.data[24];
            std::printf(" image png %ux%u depth %u\n", bigEndian(image.data + 16),
                        bigEndian(image.data + 20), depth);
        } else if (image.data && image.size >= sizeof(BITMAPINFOHEADER)) {
            BITMAPINFOHEADER header;
            std::memcpy(&header, image.data, sizeof header);
            // An icon bitmap's height counts its mask too.
            std::printf(" image bitmap %ldx%ld depth %u\n", header.biWidth, header.biHeight / 2,
                        header.biBitCount);
        } else {
            std::printf(" image missing\n");
        }
    }
}

void printManifest(HMODULE module)
{
    const Resource manifest =
        find(module, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    if (!manifest.data) {
        std::printf("no-manifest\n");
        return;
    }
    // The resource size bounds the copy, so the manifest needs no terminator.
    std::string text(reinterpret_cast<const char *>(manifest.data), manifest.size);
    for (char &c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    std::printf("manifest %s\n", text.c_str());
}

} // namespace

// Usage errors exit 2. Loading as a data file and image resource maps the resources without
// running the file's code or loading its dependencies.
int wmain(int argc, wchar_t **argv)
{
    if (argc != 2) {
        std::printf("usage: resource_probe <executable>\n");
        return 2;
    }
    HMODULE module = LoadLibraryExW(argv[1], nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf("load-failed %lu\n", GetLastError());
        return 1;
    }
    printVersion(module);
    printIcons(module);
    printManifest(module);
    FreeLibrary(module);
    return 0;
}
