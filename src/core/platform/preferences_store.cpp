/*
 * Keeps preferences as one JSON object behind PreferenceValues, which checks types on read and
 * reports whether a set really changed anything. InMemoryPreferencesStore forwards to one such
 * object and finishes each change immediately. JsonFilePreferencesStore loads its file once,
 * applies each change in memory and counts changes as generations in a shared State. Its persist
 * coroutines defer writing by one event-loop turn, so several changes go out in a single atomic
 * write of the whole object. A failed write is remembered, so every change that write covered
 * reports the same error.
 */
#include "core/platform/preferences_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "core/platform/file_system.h"

#include <QCoroTimer>

#include <nlohmann/json.hpp>
#include <QLoggingCategory>

#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>

namespace quorrel::core {

namespace {

Q_LOGGING_CATEGORY(lcPreferences, "quorrel.preferences")

// QString::toStdString gives UTF-8, which is what nlohmann expects of its strings.
std::string jsonKey(const QString &key)
{
    return key.toStdString();
}

[[noreturn]] void throwWrongType(const QString &key, QLatin1StringView kind)
{
    throw FormatError(QStringLiteral("Preference %1 is not %2.").arg(key, kind));
}

} // namespace

struct PreferenceValues::Data
{
    // Starts as an empty object, so every lookup and emplace below works on an object and never on
    // null.
    Json object = Json::object();

    const Json *find(const QString &key) const
    {
        const auto it = object.find(jsonKey(key));
        // Null stands for an absent key, which the typed getters turn into nullopt.
        return it == object.end() ? nullptr : &*it;
    }

    bool store(const QString &key, Json value)
    {
        const std::string name = jsonKey(key);
        // An existing key is overwritten in place below, so it keeps its first position in keys()
        // and in the file.
        const auto it = object.find(name);
        if (it == object.end()) {
            object.emplace(name, std::move(value));
            return true;
        }
        // Same text means same type and value (1 and 1.0 differ, as they read differently).
        if (it->dump() == value.dump())
            return false;
        *it = std::move(value);
        return true;
    }
};

PreferenceValues::PreferenceValues()
    : d(std::make_unique<Data>())
{}

PreferenceValues::~PreferenceValues() = default;

PreferenceValues::PreferenceValues(const PreferenceValues &other)
    : d(std::make_unique<Data>(*other.d))
{}

PreferenceValues &PreferenceValues::operator=(const PreferenceValues &other)
{
    if (this != &other)
        d = std::make_unique<Data>(*other.d);
    return *this;
}

PreferenceValues::PreferenceValues(PreferenceValues &&other) noexcept
    : d(std::exchange(other.d, std::make_unique<Data>()))
{}

PreferenceValues &PreferenceValues::operator=(PreferenceValues &&other) noexcept
{
    // Swapping hands our old data to the moved-from object, which stays valid and frees it when it
    // goes.
    std::swap(d, other.d);
    return *this;
}

PreferenceValues PreferenceValues::fromJson(const QByteArray &json)
{
    Json parsed;
    try {
        parsed = parseJson(json);
    } catch (const FormatError &error) {
        throw FormatError(QStringLiteral("The preferences are no JSON object: %1")
                              .arg(error.message()));
    }
    // Valid JSON that is not an object, such as [1] or 42, is refused too, so d->object is always
    // an object.
    if (!parsed.is_object())
        throw FormatError(QStringLiteral("The preferences are no JSON object."));
    PreferenceValues values;
    values.d->object = std::move(parsed);
    return values;
}

QByteArray PreferenceValues::toJson() const
{
    return QByteArray::fromStdString(d->object.dump(2) + '\n');
}

std::optional<QString> PreferenceValues::string(const QString &key) const
{
    const Json *value = d->find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throwWrongType(key, QLatin1StringView("a string"));
    return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> PreferenceValues::boolean(const QString &key) const
{
    const Json *value = d->find(key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throwWrongType(key, QLatin1StringView("a boolean"));
    return value->get<bool>();
}

std::optional<qint64> PreferenceValues::integer(const QString &key) const
{
    const Json *value = d->find(key);
    if (!value)
        return std::nullopt;
    // The parser reads non-negative numbers as unsigned.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        // A value above the qint64 range, e.g. 9223372036854775808, cannot be returned exactly and
        // is refused as not an integer.
        if (number > std::uint64_t(std::numeric_limits<qint64>::max()))
            throwWrongType(key, QLatin1StringView("an integer"));
        return qint64(number);
    }
    // Floating numbers such as 3.0 fail here even when they are whole: the JSON type decides, not
    // the value.
    if (!value->is_number_integer())
        throwWrongType(key, QLatin1StringView("an integer"));
    return qint64(value->get<std::int64_t>());
}

bool PreferenceValues::contains(const QString &key) const
{
    return d->find(key) != nullptr;
}

QStringList PreferenceValues::keys() const
{
    QStringList keys;
    keys.reserve(qsizetype(d->object.size()));
    for (auto it = d->object.cbegin(); it != d->object.cend(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

bool PreferenceValues::setString(const QString &key, const QString &value)
{
    // A QString is stored as its UTF-8 bytes, and string() turns them back.
    return d->store(key, Json(value.toStdString()));
}

bool PreferenceValues::setBoolean(const QString &key, bool value)
{
    return d->store(key, Json(value));
}

bool PreferenceValues::setInteger(const QString &key, qint64 value)
{
    // Stored as a signed number. A non-negative value parsed from the file is unsigned but dumps
    // the same text, so setting it again reports no change.
    return d->store(key, Json(std::int64_t(value)));
}

bool PreferenceValues::setRawJson(const QString &key, const QByteArray &json)
{
    Json parsed;
    try {
        parsed = parseJson(json);
    } catch (const FormatError &) {
        throw FormatError(QStringLiteral("The value for preference %1 is no JSON.").arg(key));
    }
    return d->store(key, std::move(parsed));
}

bool PreferenceValues::remove(const QString &key)
{
    // erase returns how many entries it removed: 1 for a present key, 0 otherwise.
    return d->object.erase(jsonKey(key)) > 0;
}

InMemoryPreferencesStore::InMemoryPreferencesStore() = default;
InMemoryPreferencesStore::~InMemoryPreferencesStore() = default;

std::optional<QString> InMemoryPreferencesStore::string(const QString &key) const
{
    return m_values.string(key);
}

std::optional<bool> InMemoryPreferencesStore::boolean(const QString &key) const
{
    return m_values.boolean(key);
}

std::optional<qint64> InMemoryPreferencesStore::integer(const QString &key) const
{
    return m_values.integer(key);
}

bool InMemoryPreferencesStore::contains(const QString &key) const
{
    return m_values.contains(key);
}

QStringList InMemoryPreferencesStore::keys() const
{
    return m_values.keys();
}

QCoro::Task<> InMemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    m_values.setString(key, value);
    // Nothing is written anywhere, so the task ends as soon as the value is set.
    co_return;
}

QCoro::Task<> InMemoryPreferencesStore::setBoolean(const QString &key, bool value)
{
    m_values.setBoolean(key, value);
    co_return;
}

QCoro::Task<> InMemoryPreferencesStore::setInteger(const QString &key, qint64 value)
{
    m_values.setInteger(key, value);
    co_return;
}

QCoro::Task<> InMemoryPreferencesStore::remove(const QString &key)
{
    m_values.remove(key);
    co_return;
}

struct JsonFilePreferencesStore::State
{
    State(FileSystem &fileSystem, QString filePath)
        : fileSystem(fileSystem)
        , filePath(std::move(filePath))
    {}

    FileSystem &fileSystem;
    const QString filePath;
    PreferenceValues values;
    quint64 changed = 0;        // generation of the values in memory, one step per change
    quint64 written = 0;        // generation of the values on disk
    quint64 attempts = 0;       // writes tried so far
    std::exception_ptr failure; // of the latest failed write
};

namespace {

// A broken file must not keep the program from starting: its values are lost either way, and
// the next change writes a good file over it.
PreferenceValues loadValues(FileSystem &fileSystem, const QString &filePath)
{
    try {
        // A missing file is the normal first start and is not logged.
        if (!fileSystem.exists(filePath))
            return {};
        return PreferenceValues::fromJson(fileSystem.readFile(filePath));
    } catch (const Error &error) {
        qCWarning(lcPreferences).noquote()
            << "Starting with empty preferences:" << filePath << error.message();
    } catch (const std::exception &error) {
        qCWarning(lcPreferences).noquote()
            << "Starting with empty preferences:" << filePath << error.what();
    }
    return {};
}

} // namespace

JsonFilePreferencesStore::JsonFilePreferencesStore(FileSystem &fileSystem, QString filePath)
    : m_state(std::make_shared<State>(fileSystem, std::move(filePath)))
{
    m_state->values = loadValues(fileSystem, m_state->filePath);
}

JsonFilePreferencesStore::~JsonFilePreferencesStore() = default;

const QString &JsonFilePreferencesStore::filePath() const
{
    return m_state->filePath;
}

std::optional<QString> JsonFilePreferencesStore::string(const QString &key) const
{
    return m_state->values.string(key);
}

std::optional<bool> JsonFilePreferencesStore::boolean(const QString &key) const
{
    return m_state->values.boolean(key);
}

std::optional<qint64> JsonFilePreferencesStore::integer(const QString &key) const
{
    return m_state->values.integer(key);
}

bool JsonFilePreferencesStore::contains(const QString &key) const
{
    return m_state->values.contains(key);
}

QStringList JsonFilePreferencesStore::keys() const
{
    return m_state->values.keys();
}

QCoro::Task<> JsonFilePreferencesStore::setString(const QString &key, const QString &value)
{
    // Example: two sets before the event loop runs raise changed from 0 to 2. The first persist
    // waits for generation 1 and the second for 2, and the single write that happens stores
    // generation 2 and satisfies both.
    if (m_state->values.setString(key, value))
        ++m_state->changed;
    return persist(m_state, m_state->changed);
}

QCoro::Task<> JsonFilePreferencesStore::setBoolean(const QString &key, bool value)
{
    if (m_state->values.setBoolean(key, value))
        ++m_state->changed;
    return persist(m_state, m_state->changed);
}

QCoro::Task<> JsonFilePreferencesStore::setInteger(const QString &key, qint64 value)
{
    if (m_state->values.setInteger(key, value))
        ++m_state->changed;
    return persist(m_state, m_state->changed);
}

QCoro::Task<> JsonFilePreferencesStore::remove(const QString &key)
{
    if (m_state->values.remove(key))
        ++m_state->changed;
    return persist(m_state, m_state->changed);
}

QCoro::Task<> JsonFilePreferencesStore::persist(std::shared_ptr<State> state, quint64 generation)
{
    // An unchanged value still waits for an earlier change of the same values to land.
    if (state->written >= generation)
        co_return;
    // Remembered so that, after the pause, this call can tell whether another persist tried a
    // write meanwhile.
    const quint64 attemptsBefore = state->attempts;
    // Changes made before the event loop comes round again share one write.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Another persist that ran during the pause may already have written this generation or a
    // later one.
    if (state->written >= generation)
        co_return;
    // Every write stores all values, so a write tried since this change was made held it; had
    // it succeeded, `written` would have reached this generation.
    if (state->attempts != attemptsBefore)
        std::rethrow_exception(state->failure);

    // The newest generation is recorded, not this call's own, because toJson below takes every
    // value in memory. For example, called for generation 1 while changed is 3, a success sets
    // written to 3.
    const quint64 writing = state->changed;
    // Counted before writing, so that waiting persists see an attempt even if the write throws.
    ++state->attempts;
    try {
        state->fileSystem.writeFileAtomically(state->filePath, state->values.toJson());
    } catch (...) {
        // Kept for the other persists of this batch, which rethrow it after their pause instead of
        // writing again.
        state->failure = std::current_exception();
        throw;
    }
    // Only reached on success; a failure leaves written behind, so the next change writes again.
    state->written = writing;
}

} // namespace quorrel::core
