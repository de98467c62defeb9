#include "json.h"

#include "errors.h"

#include <nlohmann/json.hpp>

namespace quorrel::core {

namespace {

QString keyText(std::string_view key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

[[noreturn]] void wrongKind(std::string_view key, const char *expected)
{
    throw FormatError(QStringLiteral("JSON member \"%1\" is not %2.").arg(keyText(key),
                                                                         QLatin1String(expected)));
}

// The member, or nullptr when it is absent or null.
const Json *member(const Json &object, std::string_view key)
{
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
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception &e) {
        throw FormatError(QStringLiteral("Invalid JSON: %1").arg(QString::fromUtf8(e.what())));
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
    if (value.is_number_integer())
        return value.get<qint64>();
    // 3.0 is an integer in JSON's sense; 3.5 is not.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == double(qint64(number)))
            return qint64(number);
    }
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
