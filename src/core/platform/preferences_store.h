#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorrel::core {

class FileSystem;

// Small per-user state under flat keys in lower case with underscores ("rdp_gateway_port"):
// texts, booleans and integers. Reads are served from memory; a change is visible to the next
// read at once and its task resolves when the change is on disk (or throws when writing failed;
// the value stays changed in memory).
//
// Never store secrets here: the values sit in a plain file. Tokens belong in the
// CredentialStore.
//
//     co_await preferences.setInteger(u"rdp_gateway_port"_s, 3390);
//     const qint64 port = preferences.integer(u"rdp_gateway_port"_s).value_or(3389);
class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;

    // None when the key is absent; a value of another type throws FormatError
    // ("Preference <key> is not a string.").
    virtual std::optional<QString> string(const QString &key) const = 0;
    virtual std::optional<bool> boolean(const QString &key) const = 0;
    virtual std::optional<qint64> integer(const QString &key) const = 0;
    // True for a value of any type.
    virtual bool contains(const QString &key) const = 0;
    // In the order the keys were first stored.
    virtual QStringList keys() const = 0;

    virtual QCoro::Task<> setString(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<> setBoolean(const QString &key, bool value) = 0;
    virtual QCoro::Task<> setInteger(const QString &key, qint64 value) = 0;
    // Removing an absent key changes nothing.
    virtual QCoro::Task<> remove(const QString &key) = 0;
};

// The typed JSON object behind a store, shared by the file store and the in-memory fake so both
// follow the same typing rules. Setters return whether anything changed.
class PreferenceValues final
{
public:
    PreferenceValues();
    ~PreferenceValues();
    PreferenceValues(const PreferenceValues &other);
    PreferenceValues &operator=(const PreferenceValues &other);
    PreferenceValues(PreferenceValues &&other) noexcept;
    PreferenceValues &operator=(PreferenceValues &&other) noexcept;

    // Throws FormatError when the text is no JSON object.
    static PreferenceValues fromJson(const QByteArray &json);
    // Indented, keys in their stored order, ending with a line break.
    QByteArray toJson() const;

    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    bool setString(const QString &key, const QString &value);
    bool setBoolean(const QString &key, bool value);
    bool setInteger(const QString &key, qint64 value);
    // Stores any JSON value as it is (for fakes that need a value of the wrong type).
    // Throws FormatError when the text is no JSON.
    bool setRawJson(const QString &key, const QByteArray &json);
    bool remove(const QString &key);

private:
    struct Data;
    std::unique_ptr<Data> d;
};

// Preferences that live only as long as the store, for a user with no folder of their own to keep
// a file in: a shared folder would let another local user plant or hold the file. Changes
// complete at once.
class InMemoryPreferencesStore final : public PreferencesStore
{
public:
    InMemoryPreferencesStore();
    ~InMemoryPreferencesStore() override;

    std::optional<QString> string(const QString &key) const override;
    std::optional<bool> boolean(const QString &key) const override;
    std::optional<qint64> integer(const QString &key) const override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QCoro::Task<> setString(const QString &key, const QString &value) override;
    QCoro::Task<> setBoolean(const QString &key, bool value) override;
    QCoro::Task<> setInteger(const QString &key, qint64 value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    PreferenceValues m_values;
};

// The preferences of one user in one JSON object file, e.g. "preferences.json" in the roaming
// application data folder. The file is read once, in the constructor: a missing, unreadable or
// corrupt file reads as empty (and is replaced by the next change). Every change rewrites the
// whole file through FileSystem::writeFileAtomically; a value set to what it already is writes
// nothing. Writes start from the event loop, in call order, and changes made before a write
// starts share it, so two quick sets end with the second value on disk.
//
// The file system must outlive the store; writes still pending when the store is destroyed are
// finished.
class JsonFilePreferencesStore final : public PreferencesStore
{
public:
    JsonFilePreferencesStore(FileSystem &fileSystem, QString filePath);
    ~JsonFilePreferencesStore() override;
    JsonFilePreferencesStore(const JsonFilePreferencesStore &) = delete;
    JsonFilePreferencesStore &operator=(const JsonFilePreferencesStore &) = delete;

    const QString &filePath() const;

    std::optional<QString> string(const QString &key) const override;
    std::optional<bool> boolean(const QString &key) const override;
    std::optional<qint64> integer(const QString &key) const override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QCoro::Task<> setString(const QString &key, const QString &value) override;
    QCoro::Task<> setBoolean(const QString &key, bool value) override;
    QCoro::Task<> setInteger(const QString &key, qint64 value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    struct State;
    // Resolves once the values of the given change are on disk. Holds the state, so a write
    // that is under way outlives the store.
    static QCoro::Task<> persist(std::shared_ptr<State> state, quint64 generation);

    std::shared_ptr<State> m_state;
};

} // namespace quorrel::core
