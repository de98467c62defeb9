#pragma once

#include <QByteArray>
#include <QString>

// Only the declarations: the translation units that build or read JSON include
// <nlohmann/json.hpp> themselves, so the rest compile without it.
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string_view>

namespace quorrel::core {

// Keys keep their order, so a file that did not change is written back byte for byte.
using Json = nlohmann::ordered_json;

// How many arrays and objects a document read by this program may nest.
inline constexpr int maxJsonDepth = 64;

// Parses text; invalid JSON, and JSON nested deeper than maxJsonDepth, throw FormatError.
// Every document the program reads comes through here: copying, comparing and writing a value
// recurse, so a deep one would overflow the stack later. The depth is checked while parsing, and
// the deep part is never built.
Json parseJson(const QByteArray &text);
// Parses text that must hold a JSON object.
Json parseJsonObject(const QByteArray &text);
// Compact by default; indent >= 0 pretty-prints.
QByteArray dumpJson(const Json &value, int indent = -1);

std::string toJsonString(const QString &text);
QString fromJsonString(const std::string &text);

// Strict readers of an object's members. A wrong kind throws FormatError naming the key;
// the optional readers take an absent member and JSON null alike as absent, so files written by
// older versions keep reading. Reading a member of something that is no object throws too.
QString requireString(const Json &object, std::string_view key);
std::optional<QString> optionalString(const Json &object, std::string_view key);
bool requireBool(const Json &object, std::string_view key);
std::optional<bool> optionalBool(const Json &object, std::string_view key);
qint64 requireInt(const Json &object, std::string_view key);
std::optional<qint64> optionalInt(const Json &object, std::string_view key);
const Json &requireObject(const Json &object, std::string_view key);
const Json *optionalObject(const Json &object, std::string_view key);
const Json &requireArray(const Json &object, std::string_view key);
const Json *optionalArray(const Json &object, std::string_view key);

} // namespace quorrel::core
