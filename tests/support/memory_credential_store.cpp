/*
 * An in-memory credential store for tests. Every read, write and remove goes through record()
 * first, which logs the call and then throws if failOn() has set a failure for that kind, so a
 * failed call is logged but leaves m_entries as it was. No method awaits anything.
 */
#include "memory_credential_store.h"

#include "core/errors.h"

namespace quorrel::test {

MemoryCredentialStore::MemoryCredentialStore(QMap<QString, QString> entries)
    : m_entries(std::move(entries))
{}

void MemoryCredentialStore::record(Operation operation, const QString &key, const QString &value)
{
    // Appended before the failure check, which is why calls() lists failed calls as well.
    m_calls.append({operation, key, value});
    if (const auto failure = m_failures.constFind(operation); failure != m_failures.cend())
        throw core::Error(*failure);
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(const QString &key)
{
    record(Operation::Read, key);
    const auto found = m_entries.constFind(key);
    co_return found == m_entries.cend() ? std::nullopt : std::optional<QString>(*found);
}

QCoro::Task<> MemoryCredentialStore::write(const QString &key, const QString &value)
{
    record(Operation::Write, key, value);
    m_entries.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(const QString &key)
{
    record(Operation::Remove, key);
    m_entries.remove(key);
    co_return;
}

void MemoryCredentialStore::failOn(Operation operation, QString message)
{
    m_failures.insert(operation, std::move(message));
}

// Scans the whole log, so a write that threw still shows up here even though its value never
// reached m_entries.
QStringList MemoryCredentialStore::writesOf(const QString &key) const
{
    QStringList values;
    for (const Call &call : m_calls) {
        if (call.operation == Operation::Write && call.key == key)
            values.append(call.value);
    }
    return values;
}

} // namespace quorrel::test
