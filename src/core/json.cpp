/*
 * Parses JSON with a nesting limit and reads object members strictly, turning every failure into
 * FormatError with a fixed text. member, required and wrongKind are the shared steps. member
 * checks for an object and maps an absent or null member to nullptr, required turns that nullptr
 * into a "missing" error, and each typed reader then checks the kind. integerOf accepts any number
 * with an integral value that fits in qint64.
 */
#include "json.h"

#include "errors.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace quorrel::core {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void wrongKind(std::string_view key, const char *expected)
{
    // The message names the key and the expected kind, as in "JSON member \"port\" is not an
    // integer."
    throw FormatError(QStringLiteral("JSON member \"%1\" is not %2.").arg(keyText(key),
                                                                         QLatin1String(expected)));
}

// The member, or nullptr when it is absent or null.
const Json *member(const Json &object, std::string_view key)
{
    // This throws for optional members too, so reading from an array or a string never quietly
    // gives absent.
    if (!object.is_object())
        throw FormatError(QStringLiteral("Expected a JSON object holding \"%1\".").arg(keyText(key)));
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &required(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        throw FormatError(QStringLiteral("JSON member \"%1\" is missing.").arg(keyText(key)));
    return *value;
}

} // namespace

Json parseJson(const QByteArray &text)
{
    // The depth a start event reports is the number of containers around it.
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json &) {
        // The outermost container starts at depth 0, so 64 nested levels pass and the 65th, at
        // depth 64, throws before it is built.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= maxJsonDepth)
            throw FormatError(
                QStringLiteral("JSON nested deeper than %1 levels.").arg(maxJsonDepth));
        // Returning true keeps every value; the callback only rejects and never filters.
        return true;
    };
    try {
        // A FormatError from the callback is no Json::exception, so it passes both catch clauses
        // unchanged.
        return Json::parse(text.begin(), text.end(), limitDepth);
    } catch (const Json::parse_error &e) {
        // Not e.what(): it quotes the text it read, which may be part of a token.
        throw FormatError(QStringLiteral("Invalid JSON at byte %1.").arg(qulonglong(e.byte)));
    } catch (const Json::exception &) {
        // Other library errors carry no byte position, so they get a generic text.
        throw FormatError(QStringLiteral("Invalid JSON."));
    }
}

Json parseJsonObject(const QByteArray &text)
{
    Json value = parseJson(text);
    if (!value.is_object())
        throw FormatError(QStringLiteral("Expected a JSON object."));
    return value;
}

QByteArray dumpJson(const Json &value, int indent)
{
    const std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

std::string toJsonString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

QString fromJsonString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString requireString(const Json &object, std::string_view key)
{
    const Json &value = required(object, key);
    if (!value.is_string())
        wrongKind(key, "a string");
    return fromJsonString(value.get_ref<const std::string &>());
}

std::optional<QString> optionalString(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongKind(key, "a string");
    return fromJsonString(value->get_ref<const std::string &>());
}

bool requireBool(const Json &object, std::string_view key)
{
    const Json &value = required(object, key);
    if (!value.is_boolean())
        wrongKind(key, "a boolean");
    // The kind is checked first, so 0, 1 or "true" are rejected and never converted.
    return value.get<bool>();
}

std::optional<bool> optionalBool(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongKind(key, "a boolean");
    return value->get<bool>();
}

namespace {
qint64 integerOf(const Json &value, std::string_view key)
{
    // The parser reads non-negative numbers as unsigned; past 2^63 - 1 they do not fit.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // For example, 18446744073709551615 is parsed as unsigned, is above 2^63 - 1 and is
        // rejected.
        if (number <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(number);
        wrongKind(key, "an integer");
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    // 3.0 is an integer in JSON's sense; 3.5 is not. The range comes first: converting a double
    // outside [-2^63, 2^63) to an integer is undefined.
    if (value.is_number_float()) {
        constexpr double limit = 9223372036854775808.0; // 2^63, exact in a double
        const double number = value.get<double>();
        // 42.0 passes and returns 42. 9.3e18 fails the range test, and -2^63 is allowed while 2^63
        // is not.
        if (number >= -limit && number < limit && std::trunc(number) == number)
            return qint64(number);
    }
    // Strings, booleans, arrays and objects reach this point too, as do non-integral floats such
    // as 3.5.
    wrongKind(key, "an integer");
}
} // namespace

qint64 requireInt(const Json &object, std::string_view key)
{
    return integerOf(required(object, key), key);
}

std::optional<qint64> optionalInt(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // Null counts as absent, but a present value of any other kind still throws.
    return integerOf(*value, key);
}

const Json &requireObject(const Json &object, std::string_view key)
{
    const Json &value = required(object, key);
    if (!value.is_object())
        wrongKind(key, "an object");
    return value;
}

const Json *optionalObject(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    // A present member of the wrong kind throws; nullptr means only absent or null.
    if (value && !value->is_object())
        wrongKind(key, "an object");
    return value;
}

const Json &requireArray(const Json &object, std::string_view key)
{
    const Json &value = required(object, key);
    if (!value.is_array())
        wrongKind(key, "an array");
    return value;
}

const Json *optionalArray(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (value && !value->is_array())
        wrongKind(key, "an array");
    return value;
}

} // namespace quorrel::core
