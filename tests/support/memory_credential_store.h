#pragma once

#include "core/platform/credential_store.h"

#include <QList>
#include <QMap>
#include <QString>

namespace quorrel::test {

// Secrets in memory. Every call completes at once and is recorded; a test can make calls fail.
class MemoryCredentialStore final : public core::CredentialStore
{
public:
    enum class Operation { Read, Write, Remove };
    struct Call
    {
        Operation operation;
        QString key;
        QString value; // what was written; empty for Read and Remove
    };

    MemoryCredentialStore() = default;
    explicit MemoryCredentialStore(QMap<QString, QString> entries);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    // Makes every later call of this kind throw core::Error with the message (which, as with
    // the real store, never holds the secret) until recover(). A failing call changes nothing.
    void failOn(Operation operation,
                QString message = QStringLiteral("Credential store unavailable."));
    void recover() { m_failures.clear(); }

    QMap<QString, QString> entries() const { return m_entries; }
    // Every call in order, failed ones included.
    QList<Call> calls() const { return m_calls; }
    // The values written under the key, in order.
    QStringList writesOf(const QString &key) const;

private:
    void record(Operation operation, const QString &key, const QString &value = {});

    QMap<QString, QString> m_entries;
    QMap<Operation, QString> m_failures;
    QList<Call> m_calls;
};

} // namespace quorrel::test
