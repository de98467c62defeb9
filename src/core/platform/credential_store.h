#pragma once

#include <QString>

#include <QCoroTask>

#include <optional>

namespace quorrel::core {

// Secrets (tokens) by key, in the operating system's credential store; never in a plain file.
// Failures throw core::Error; its text names the key and the reason, never the secret.
class CredentialStore
{
public:
    virtual ~CredentialStore() = default;

    // nullopt when nothing is stored under the key.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Replaces what is stored under the key.
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    // Removing a key that holds nothing is no error.
    virtual QCoro::Task<> remove(const QString &key) = 0;
};

// The Windows Credential Manager, or the Secret Service on Linux, through QtKeychain. When the
// store cannot be reached every call fails: there is no plain-text fallback.
class KeychainCredentialStore final : public CredentialStore
{
public:
    // Entries are filed under this service name, e.g. "Trelvix Quorrel".
    explicit KeychainCredentialStore(QString service);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    QString m_service;
};

} // namespace quorrel::core
