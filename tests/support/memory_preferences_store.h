#pragma once

#include "core/platform/preferences_store.h"

namespace quorrel::test {

// Preferences in memory with the typing rules of the file store. Changes complete at once;
// presets let a test start from any state, including a value of the wrong type.
class MemoryPreferencesStore final : public core::PreferencesStore
{
public:
    std::optional<QString> string(const QString &key) const override;
    std::optional<bool> boolean(const QString &key) const override;
    std::optional<qint64> integer(const QString &key) const override;
    bool contains(const QString &key) const override;
    QStringList keys() const override;

    QCoro::Task<> setString(const QString &key, const QString &value) override;
    QCoro::Task<> setBoolean(const QString &key, bool value) override;
    QCoro::Task<> setInteger(const QString &key, qint64 value) override;
    QCoro::Task<> remove(const QString &key) override;

    void presetString(const QString &key, const QString &value);
    void presetBoolean(const QString &key, bool value);
    void presetInteger(const QString &key, qint64 value);
    // Any JSON text as the stored value, e.g. "42" where a string is expected.
    void presetRawJson(const QString &key, const QByteArray &json);

    // The next change fails with core::Error, after the value changed in memory, as a failed
    // write of the file store does. A call that changes nothing does not fail.
    void failNextWrite() { m_failNextWrite = true; }
    // Changes that the file store would have written.
    int writeCount() const { return m_writeCount; }
    // Calls that read values (string, boolean, integer, contains, keys).
    int readCount() const { return m_readCount; }
    // What the file store would write.
    QByteArray toJson() const { return m_values.toJson(); }

private:
    QCoro::Task<> finishChange(bool changed);

    core::PreferenceValues m_values;
    bool m_failNextWrite = false;
    int m_writeCount = 0;
    mutable int m_readCount = 0;
};

} // namespace quorrel::test
