#pragma once

#include <QString>

#include <QCoroTask>

#include <chrono>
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
// store cannot be reached every call fails: there is no plain-text fallback. A store that does not
// answer within the limit (a keyring whose unlock prompt nobody answers, a service that hangs)
// fails the call too.
class KeychainCredentialStore final : public CredentialStore
{
public:
    static constexpr std::chrono::seconds defaultAnswerLimit{60};

    // Entries are filed under this service name, e.g. "Trelvix Quorrel".
    explicit KeychainCredentialStore(QString service,
                                     std::chrono::milliseconds answerLimit = defaultAnswerLimit);

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

private:
    QString m_service;
    std::chrono::milliseconds m_answerLimit;
};

} // namespace quorrel::core
