// Build-time generator of the typed localisation tables.
//
//     generate_app_localizations --keys texts/keys.json --out <folder> texts/de.json texts/en.json
//
// Reads the key declarations and one table per language (the language is the file's stem),
// checks every table against the declarations and the language's CLDR plural rules (ICU), and
// writes app_localizations.h, app_localizations.cpp and app_localizations_tables.cpp. Any problem
// is reported with file and key and fails the build; nothing is written then. Files whose text
// did not change are left alone so that nothing recompiles needlessly.

#include <nlohmann/json.hpp>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/strenum.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr std::array<const char *, 6> categoryNames = {"zero", "one",  "two",
                                                       "few",  "many", "other"};

struct Parameter
{
    std::string name;
    bool isInt = false;
};

struct KeyDecl
{
    std::string name;
    std::vector<Parameter> params;
    int pluralParam = -1; // index into params
    int pluralIndex = -1; // row among the plural keys
};

// A text split into literal pieces and parameter references.
struct Piece
{
    std::string literal;
    int parameter = -1;
};
using Template = std::vector<Piece>;

struct Table
{
    std::string language;
    std::string file;
    std::vector<Template> texts; // one per key; empty for plural keys
    std::vector<std::array<std::optional<Template>, 6>> plurals;
};

class Errors
{
public:
    void add(const std::string &file, const std::string &key, const std::string &message)
    {
        std::string line = file;
        if (!key.empty())
            line += ": key \"" + key + "\"";
        line += ": " + message;
        m_lines.push_back(line);
    }
    bool empty() const { return m_lines.empty(); }
    void print() const
    {
        for (const auto &line : m_lines)
            std::cerr << "localisation: " << line << '\n';
    }

private:
    std::vector<std::string> m_lines;
};

bool isIdentifier(const std::string &name, bool allowUpper)
{
    if (name.empty() || !(name[0] >= 'a' && name[0] <= 'z'))
        return false;
    return std::all_of(name.begin(), name.end(), [allowUpper](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
               (allowUpper && c >= 'A' && c <= 'Z');
    });
}

std::optional<std::string> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Parses a JSON file whose top level is an object and reports duplicate top-level keys,
// which the JSON reader would otherwise merge silently.
std::optional<Json> parseObjectFile(const std::string &path, Errors &errors)
{
    const auto text = readFile(path);
    if (!text) {
        errors.add(path, {}, "cannot be read");
        return std::nullopt;
    }
    std::set<std::string> seen;
    std::vector<std::string> duplicates;
    auto callback = [&](int depth, Json::parse_event_t event, Json &parsed) {
        if (depth == 1 && event == Json::parse_event_t::key) {
            const auto key = parsed.get<std::string>();
            if (!seen.insert(key).second)
                duplicates.push_back(key);
        }
        return true;
    };
    Json json;
    try {
        json = Json::parse(*text, callback);
    } catch (const Json::exception &error) {
        errors.add(path, {}, std::string("is not valid JSON: ") + error.what());
        return std::nullopt;
    }
    if (!json.is_object()) {
        errors.add(path, {}, "must hold one JSON object");
        return std::nullopt;
    }
    for (const auto &key : duplicates)
        errors.add(path, key, "appears more than once");
    return json;
}

std::vector<KeyDecl> readKeys(const std::string &path, Errors &errors)
{
    std::vector<KeyDecl> keys;
    const auto json = parseObjectFile(path, errors);
    if (!json)
        return keys;
    int pluralCount = 0;
    std::string previous;
    for (const auto &[name, decl] : json->items()) {
        if (!isIdentifier(name, false))
            errors.add(path, name, "is not a key name (lower case words joined by underscores)");
        if (!previous.empty() && name <= previous)
            errors.add(path, name, "is out of alphabetical order (after \"" + previous + "\")");
        previous = name;
        KeyDecl key{name, {}, -1, -1};
        if (!decl.is_object()) {
            errors.add(path, name, "declaration must be an object");
            keys.push_back(key);
            continue;
        }
        for (const auto &[field, value] : decl.items()) {
            if (field != "params" && field != "plural")
                errors.add(path, name, "unknown field \"" + field + "\"");
        }
        if (decl.contains("params")) {
            const auto &params = decl["params"];
            if (!params.is_array())
                errors.add(path, name, "\"params\" must be an array");
            for (const auto &param : params.is_array() ? params : Json::array()) {
                if (!param.is_object() || !param.contains("name") || !param["name"].is_string() ||
                    !param.contains("type") || !param["type"].is_string() || param.size() != 2) {
                    errors.add(path, name, "a parameter must be {\"name\": ..., \"type\": ...}");
                    continue;
                }
                Parameter p{param["name"].get<std::string>(), false};
                const auto type = param["type"].get<std::string>();
                if (type == "int")
                    p.isInt = true;
                else if (type != "text")
                    errors.add(path, name, "parameter type \"" + type + "\" is not text or int");
                if (!isIdentifier(p.name, true))
                    errors.add(path, name, "parameter name \"" + p.name + "\" is not a name");
                for (const auto &other : key.params) {
                    if (other.name == p.name)
                        errors.add(path, name, "parameter \"" + p.name + "\" is declared twice");
                }
                key.params.push_back(p);
            }
            if (key.params.size() > 9)
                errors.add(path, name, "has more than nine parameters");
        }
        if (decl.contains("plural")) {
            const auto &plural = decl["plural"];
            const std::string countName = plural.is_string() ? plural.get<std::string>() : "";
            for (size_t i = 0; i < key.params.size(); ++i) {
                if (key.params[i].name == countName)
                    key.pluralParam = int(i);
            }
            if (key.pluralParam < 0 || !key.params[key.pluralParam].isInt)
                errors.add(path, name, "\"plural\" must name one of its int parameters");
            key.pluralIndex = pluralCount++;
        }
        keys.push_back(key);
    }
    return keys;
}

// Splits "{name}" references off literal text; "{{" and "}}" are literal braces.
std::optional<Template> parseTemplate(const std::string &text, const KeyDecl &key,
                                      const std::string &file, const std::string &where,
                                      Errors &errors)
{
    Template pieces;
    std::string literal;
    bool ok = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x01' || (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t')) {
            errors.add(file, key.name, where + "holds a control character");
            ok = false;
        } else if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
            literal += '{';
            ++i;
        } else if (c == '}' && i + 1 < text.size() && text[i + 1] == '}') {
            literal += '}';
            ++i;
        } else if (c == '{') {
            const auto end = text.find('}', i);
            if (end == std::string::npos) {
                errors.add(file, key.name,
                           where + "has a \"{\" without \"}\" (write {{ for a brace)");
                return std::nullopt;
            }
            const std::string name = text.substr(i + 1, end - i - 1);
            int index = -1;
            for (size_t p = 0; p < key.params.size(); ++p) {
                if (key.params[p].name == name)
                    index = int(p);
            }
            if (index < 0) {
                errors.add(file, key.name, where + "uses the undeclared parameter {" + name + "}");
                ok = false;
            }
            pieces.push_back({literal, -1});
            literal.clear();
            pieces.push_back({{}, index});
            i = end;
        } else if (c == '}') {
            errors.add(file, key.name, where + "has a lone \"}\" (write }} for a brace)");
            ok = false;
        } else {
            literal += c;
        }
    }
    if (!literal.empty())
        pieces.push_back({literal, -1});
    if (!ok)
        return std::nullopt;
    return pieces;
}

bool uses(const Template &pieces, int parameter)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [parameter](const Piece &p) { return p.parameter == parameter; });
}

struct PluralFacts
{
    std::set<std::string> categories;
    bool oneHoldsOnlyOne = true;
};

PluralFacts pluralFactsFor(const std::string &language, const std::string &file, Errors &errors)
{
    PluralFacts facts;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> rules(
        icu::PluralRules::forLocale(icu::Locale(language.c_str()), status));
    if (U_FAILURE(status) || !rules) {
        errors.add(file, {}, "ICU has no plural rules for \"" + language + "\"");
        return facts;
    }
    std::unique_ptr<icu::StringEnumeration> keywords(rules->getKeywords(status));
    if (U_SUCCESS(status) && keywords) {
        while (const icu::UnicodeString *keyword = keywords->snext(status)) {
            std::string name;
            keyword->toUTF8String(name);
            facts.categories.insert(name);
        }
    }
    // Whole numbers up to 1000 and a few fractions are enough to see what "one" holds.
    const icu::UnicodeString one("one", -1, US_INV);
    for (int n = 0; n <= 1000; ++n) {
        if (n != 1 && rules->select(int32_t(n)) == one)
            facts.oneHoldsOnlyOne = false;
    }
    for (double n : {0.0, 0.1, 0.5, 1.5, 2.5, 1.1}) {
        if (rules->select(n) == one)
            facts.oneHoldsOnlyOne = false;
    }
    return facts;
}

std::optional<Table> readTable(const std::string &path, const std::vector<KeyDecl> &keys,
                               int pluralCount, Errors &errors)
{
    const auto json = parseObjectFile(path, errors);
    if (!json)
        return std::nullopt;
    Table table;
    table.file = path;
    table.language = fs::path(path).stem().string();
    if (!isIdentifier(table.language, false) || table.language.find('_') != std::string::npos) {
        errors.add(path, {}, "the file name must be a language code such as de.json");
        return std::nullopt;
    }
    const PluralFacts facts = pluralFactsFor(table.language, path, errors);
    table.texts.resize(keys.size());
    table.plurals.resize(pluralCount);

    std::map<std::string, size_t> indexOf;
    for (size_t i = 0; i < keys.size(); ++i)
        indexOf[keys[i].name] = i;
    std::vector<bool> present(keys.size(), false);
    size_t expectedPosition = 0;
    bool orderReported = false;
    for (const auto &[name, entry] : json->items()) {
        const auto found = indexOf.find(name);
        if (found == indexOf.end()) {
            errors.add(path, name, "is not declared in keys.json");
            continue;
        }
        const KeyDecl &key = keys[found->second];
        present[found->second] = true;
        if (found->second < expectedPosition && !orderReported) {
            errors.add(path, name, "is out of order: entries must follow the order of keys.json");
            orderReported = true;
        }
        expectedPosition = found->second + 1;

        if (key.pluralIndex < 0) {
            if (!entry.is_string()) {
                errors.add(path, name, "must be a string (it is not a plural key)");
                continue;
            }
            auto pieces = parseTemplate(entry.get<std::string>(), key, path, {}, errors);
            if (!pieces)
                continue;
            for (size_t p = 0; p < key.params.size(); ++p) {
                if (!uses(*pieces, int(p)))
                    errors.add(path, name,
                               "does not use its parameter {" + key.params[p].name + "}");
            }
            table.texts[found->second] = *pieces;
            continue;
        }

        if (!entry.is_object()) {
            errors.add(path, name, "is a plural key: write an object of CLDR categories");
            continue;
        }
        if (!entry.contains("other"))
            errors.add(path, name, "has no \"other\" form");
        auto &forms = table.plurals[key.pluralIndex];
        for (const auto &[category, form] : entry.items()) {
            const auto where = "form \"" + category + "\" ";
            const auto slot = std::find(categoryNames.begin(), categoryNames.end(), category);
            if (slot == categoryNames.end() || !facts.categories.count(category)) {
                errors.add(path, name,
                           "has the form \"" + category + "\", which \"" + table.language +
                               "\" does not have");
                continue;
            }
            if (!form.is_string()) {
                errors.add(path, name, where + "must be a string");
                continue;
            }
            auto pieces = parseTemplate(form.get<std::string>(), key, path, where, errors);
            if (!pieces)
                continue;
            for (size_t p = 0; p < key.params.size(); ++p) {
                if (uses(*pieces, int(p)))
                    continue;
                if (int(p) != key.pluralParam) {
                    errors.add(path, name,
                               where + "does not use its parameter {" + key.params[p].name + "}");
                } else if (category != "one") {
                    errors.add(path, name,
                               where + "must write the count as {" + key.params[p].name + "}");
                } else if (!facts.oneHoldsOnlyOne) {
                    errors.add(path, name,
                               "form \"one\" is literal, but in \"" + table.language +
                                   "\" it also serves numbers other than 1: write the count as {" +
                                   key.params[p].name + "}");
                }
            }
            forms[slot - categoryNames.begin()] = *pieces;
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!present[i])
            errors.add(path, keys[i].name, "is missing");
    }
    return table;
}

// A C++ string literal of the UTF-8 text; parameters become the byte 1 and their position.
std::string literalOf(const Template &pieces)
{
    std::string out = "\"";
    char octal[8];
    for (const auto &piece : pieces) {
        if (piece.parameter >= 0) {
            out += "\\001";
            out += char('0' + piece.parameter);
            continue;
        }
        for (unsigned char c : piece.literal) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c == '\n') {
                out += "\\n";
            } else if (c < 0x20 || c >= 0x7f) {
                std::snprintf(octal, sizeof octal, "\\%03o", c);
                out += octal;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
    return out;
}

std::string className(const std::string &language)
{
    std::string suffix = language;
    suffix[0] = char(suffix[0] - 'a' + 'A');
    return "AppLocalizations" + suffix;
}

std::string parameterList(const KeyDecl &key)
{
    std::string out;
    for (const auto &p : key.params) {
        if (!out.empty())
            out += ", ";
        out += p.isInt ? "int " + p.name : "const QString &" + p.name;
    }
    return out;
}

std::string generateHeader(const std::vector<KeyDecl> &keys, const std::vector<Table> &tables)
{
    std::ostringstream h;
    h << "// Generated by generate_app_localizations from src/core/l10n/texts. Do not edit.\n"
         "#pragma once\n\n"
         "#include \"core/l10n/localization_table.h\"\n\n"
         "#include <QString>\n#include <QStringList>\n#include <QStringView>\n\n"
         "#include <optional>\n#include <string_view>\n\n"
         "namespace quorrel::core {\n\n"
         "// The texts of the user interface in one language: one accessor per key, named after\n"
         "// it. Tables are immutable; there is one per language for the life of the process.\n"
         "// The UI picks the table of its language once (lookupAppLocalizations) and installs it\n"
         "// with setCurrent; code without a widget at hand asks current().\n"
         "class AppLocalizations\n{\npublic:\n"
         "    enum class Key : unsigned short {\n";
    for (const auto &key : keys)
        h << "        " << key.name << ",\n";
    h << "    };\n"
         "    static constexpr int keyCount = "
      << keys.size()
      << ";\n\n"
         "    // The canonical language code (\"de\", \"en\", ...), which picks the plural rules.\n"
         "    const QString &localeName() const { return m_localeName; }\n\n"
         "    // The table of a language code (\"de\", \"en\", ...) of this build, or null.\n"
         "    static const AppLocalizations *forLanguage(QStringView languageCode);\n"
         "    // The language codes this build has tables for.\n"
         "    static QStringList builtLanguages();\n\n"
         "    // The table of the UI language. Asking before the UI has set one is a programming\n"
         "    // error and throws StateError.\n"
         "    static const AppLocalizations &current();\n"
         "    // Installs the table of the UI language; it must live as long as the process, as\n"
         "    // the tables of forLanguage and lookupAppLocalizations do.\n"
         "    static void setCurrent(const AppLocalizations &table);\n\n"
         "    // Keys as data: by name, and the text of any key with its arguments in order.\n"
         "    static std::optional<Key> findKey(std::string_view name);\n"
         "    static const char *keyName(Key key);\n"
         "    QString text(Key key, std::initializer_list<LocalizationArgument> arguments = {}) "
         "const;\n\n";
    for (const auto &key : keys)
        h << "    QString " << key.name << "(" << parameterList(key) << ") const;\n";
    h << "\nprotected:\n"
         "    AppLocalizations(const LocalizationTable &table, QString localeName);\n\n"
         "private:\n"
         "    const LocalizationTable *m_table;\n"
         "    QString m_localeName;\n"
         "};\n\n";
    for (const auto &table : tables) {
        h << "class " << className(table.language)
          << " final : public AppLocalizations\n{\npublic:\n"
             "    explicit "
          << className(table.language) << "(QString localeName = QStringLiteral(\""
          << table.language << "\"));\n};\n\n";
    }
    h << "} // namespace quorrel::core\n";
    return h.str();
}

std::string generateSource(const std::vector<KeyDecl> &keys, const std::vector<Table> &tables)
{
    std::ostringstream c;
    c << "// Generated by generate_app_localizations from src/core/l10n/texts. Do not edit.\n"
         "#include \"core/l10n/app_localizations.h\"\n\n"
         "#include \"core/errors.h\"\n\n"
         "#include <algorithm>\n#include <cstring>\n\n"
         "namespace quorrel::core {\n"
         "namespace {\n\n"
         "constexpr LocalizationKeyInfo keyInfos[] = {\n";
    for (const auto &key : keys) {
        c << "    {\"" << key.name << "\", " << key.pluralIndex << ", " << key.pluralParam << ", "
          << key.params.size() << "},\n";
    }
    c << "};\n\n"
         "const AppLocalizations *currentTable = nullptr;\n\n"
         "} // namespace\n\n";
    for (const auto &table : tables)
        c << "extern const LocalizationTable " << table.language << "LocalizationTable;\n";
    c << "\nAppLocalizations::AppLocalizations(const LocalizationTable &table, QString "
         "localeName)\n"
         "    : m_table(&table)\n    , m_localeName(std::move(localeName))\n{\n}\n\n";
    for (const auto &table : tables) {
        const auto name = className(table.language);
        c << name << "::" << name << "(QString localeName)\n    : AppLocalizations("
          << table.language << "LocalizationTable, std::move(localeName))\n{\n}\n\n";
    }
    c << "const AppLocalizations *AppLocalizations::forLanguage(QStringView languageCode)\n{\n";
    for (const auto &table : tables) {
        c << "    if (languageCode == u\"" << table.language << "\") {\n"
          << "        static const " << className(table.language) << " table;\n"
          << "        return &table;\n    }\n";
    }
    c << "    return nullptr;\n}\n\n"
         "QStringList AppLocalizations::builtLanguages()\n{\n    return {";
    for (size_t i = 0; i < tables.size(); ++i)
        c << (i ? ", " : "") << "QStringLiteral(\"" << tables[i].language << "\")";
    c << "};\n}\n\n"
         "const AppLocalizations &AppLocalizations::current()\n{\n"
         "    if (!currentTable)\n"
         "        throw StateError(QStringLiteral(\"No localisation table has been set for the "
         "user interface\"));\n"
         "    return *currentTable;\n}\n\n"
         "void AppLocalizations::setCurrent(const AppLocalizations &table)\n{\n"
         "    currentTable = &table;\n}\n\n"
         "std::optional<AppLocalizations::Key> AppLocalizations::findKey(std::string_view name)\n"
         "{\n"
         "    const auto *end = std::end(keyInfos);\n"
         "    const auto *found = std::lower_bound(std::begin(keyInfos), end, name,\n"
         "        [](const LocalizationKeyInfo &info, std::string_view wanted) {\n"
         "            return std::string_view(info.name) < wanted;\n        });\n"
         "    if (found == end || std::string_view(found->name) != name)\n"
         "        return std::nullopt;\n"
         "    return Key(found - std::begin(keyInfos));\n}\n\n"
         "const char *AppLocalizations::keyName(Key key)\n{\n"
         "    return keyInfos[int(key)].name;\n}\n\n"
         "QString AppLocalizations::text(Key key, std::initializer_list<LocalizationArgument> "
         "arguments) const\n{\n"
         "    const int index = int(key);\n"
         "    return renderLocalizedText(*m_table, keyInfos[index], index, m_localeName, "
         "arguments);\n}\n\n";
    for (const auto &key : keys) {
        c << "QString AppLocalizations::" << key.name << "(" << parameterList(key)
          << ") const\n{\n    return text(Key::" << key.name;
        if (!key.params.empty()) {
            c << ", {";
            for (size_t i = 0; i < key.params.size(); ++i)
                c << (i ? ", " : "") << key.params[i].name;
            c << "}";
        }
        c << ");\n}\n";
    }
    c << "\n} // namespace quorrel::core\n";
    return c.str();
}

std::string generateTables(const std::vector<KeyDecl> &keys, const std::vector<Table> &tables,
                           int pluralCount)
{
    std::ostringstream c;
    c << "// Generated by generate_app_localizations from src/core/l10n/texts. Do not edit.\n"
         "#include \"core/l10n/localization_table.h\"\n\n"
         "namespace quorrel::core {\n";
    for (const auto &table : tables) {
        const auto &lang = table.language;
        c << "\nnamespace {\n\nconst char *const " << lang << "Texts[] = {\n";
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i].pluralIndex >= 0)
                c << "    nullptr, // " << keys[i].name << "\n";
            else
                c << "    " << literalOf(table.texts[i]) << ",\n";
        }
        c << "};\n\n";
        c << "const char *const " << lang << "Plurals[][pluralCategoryCount] = {\n";
        for (int p = 0; p < pluralCount; ++p) {
            c << "    {";
            for (size_t k = 0; k < categoryNames.size(); ++k) {
                const auto &form = table.plurals[p][k];
                c << (k ? ", " : "") << (form ? literalOf(*form) : "nullptr");
            }
            c << "},\n";
        }
        if (pluralCount == 0)
            c << "    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},\n";
        c << "};\n\n} // namespace\n\n"
          << "extern const LocalizationTable " << lang << "LocalizationTable;\n"
          << "const LocalizationTable " << lang << "LocalizationTable = {\"" << lang << "\", "
          << lang << "Texts, " << lang << "Plurals};\n";
    }
    c << "\n} // namespace quorrel::core\n";
    return c.str();
}

bool writeIfChanged(const fs::path &path, const std::string &text)
{
    if (const auto old = readFile(path.string()); old && *old == text)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    std::string keysPath;
    std::string outDir;
    std::vector<std::string> tablePaths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keys" && i + 1 < argc)
            keysPath = argv[++i];
        else if (arg == "--out" && i + 1 < argc)
            outDir = argv[++i];
        else
            tablePaths.push_back(arg);
    }
    if (keysPath.empty() || outDir.empty() || tablePaths.empty()) {
        std::cerr << "usage: generate_app_localizations --keys keys.json --out <folder> "
                     "<lang>.json...\n";
        return 2;
    }

    Errors errors;
    const auto keys = readKeys(keysPath, errors);
    const int pluralCount = int(std::count_if(
        keys.begin(), keys.end(), [](const KeyDecl &key) { return key.pluralIndex >= 0; }));
    std::vector<Table> tables;
    std::sort(tablePaths.begin(), tablePaths.end());
    for (const auto &path : tablePaths) {
        if (auto table = readTable(path, keys, pluralCount, errors))
            tables.push_back(std::move(*table));
    }
    if (!errors.empty() || keys.empty()) {
        errors.print();
        if (keys.empty())
            std::cerr << "localisation: " << keysPath << ": declares no keys\n";
        return 1;
    }

    const fs::path out(outDir);
    std::error_code ec;
    fs::create_directories(out, ec);
    const bool ok = writeIfChanged(out / "app_localizations.h", generateHeader(keys, tables)) &&
                    writeIfChanged(out / "app_localizations.cpp", generateSource(keys, tables)) &&
                    writeIfChanged(out / "app_localizations_tables.cpp",
                                   generateTables(keys, tables, pluralCount));
    if (!ok) {
        std::cerr << "localisation: cannot write into " << outDir << '\n';
        return 1;
    }
    return 0;
}
