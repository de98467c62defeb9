/*
 * Keeps preferences in a core::PreferenceValues and answers the core::PreferencesStore calls from
 * it. Every read first bumps m_readCount, which is mutable so const methods can count. Every
 * change is applied to m_values at once, and finishChange then counts a write or throws the armed
 * failure.
 */
#include "support/memory_preferences_store.h"

#include "core/errors.h"

#include <utility>

namespace quorrel::test {

std::optional<QString> MemoryPreferencesStore::string(const QString &key) const
{
    ++m_readCount;
    return m_values.string(key);
}

std::optional<bool> MemoryPreferencesStore::boolean(const QString &key) const
{
    ++m_readCount;
    return m_values.boolean(key);
}

std::optional<qint64> MemoryPreferencesStore::integer(const QString &key) const
{
    ++m_readCount;
    return m_values.integer(key);
}

bool MemoryPreferencesStore::contains(const QString &key) const
{
    ++m_readCount;
    return m_values.contains(key);
}

QStringList MemoryPreferencesStore::keys() const
{
    ++m_readCount;
    return m_values.keys();
}

QCoro::Task<> MemoryPreferencesStore::setString(const QString &key, const QString &value)
{
    // The value changes in memory first, and its result decides whether the returned task counts a
    // write, throws, or does nothing.
    return finishChange(m_values.setString(key, value));
}

QCoro::Task<> MemoryPreferencesStore::setBoolean(const QString &key, bool value)
{
    return finishChange(m_values.setBoolean(key, value));
}

QCoro::Task<> MemoryPreferencesStore::setInteger(const QString &key, qint64 value)
{
    return finishChange(m_values.setInteger(key, value));
}

QCoro::Task<> MemoryPreferencesStore::remove(const QString &key)
{
    return finishChange(m_values.remove(key));
}

void MemoryPreferencesStore::presetString(const QString &key, const QString &value)
{
    // Presets bypass finishChange, so they count no write and never use up an armed failure.
    m_values.setString(key, value);
}

void MemoryPreferencesStore::presetBoolean(const QString &key, bool value)
{
    m_values.setBoolean(key, value);
}

void MemoryPreferencesStore::presetInteger(const QString &key, qint64 value)
{
    m_values.setInteger(key, value);
}

void MemoryPreferencesStore::presetRawJson(const QString &key, const QByteArray &json)
{
    m_values.setRawJson(key, json);
}

// Runs to its end before the first suspension, so `this` is only used while the caller holds it.
QCoro::Task<> MemoryPreferencesStore::finishChange(bool changed)
{
    // An unchanged value returns before the flag is checked, so an armed failure waits for the
    // next real change.
    if (!changed)
        co_return;
    // std::exchange clears the flag as it reads it, so only one change throws.
    if (std::exchange(m_failNextWrite, false))
        throw core::Error(
            QStringLiteral("Could not write the preferences: the test made it fail."));
    ++m_writeCount;
}

} // namespace quorrel::test
