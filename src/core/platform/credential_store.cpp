#include "credential_store.h"

#include "core/errors.h"

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <chrono>

namespace quorrel::core {

namespace {

// Runs a job that this coroutine owns, so its result can be read after finished(). The plain-text
// fallback stays off: without a credential store the job fails instead of writing a file.
QCoro::Task<> run(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // Listening starts here, before start(), so an early finished() cannot be missed.
    auto finished = qCoro(&job, &QKeychain::Job::finished, std::chrono::milliseconds{-1});
    job.start();
    co_await std::move(finished);
}

[[noreturn]] void fail(const QKeychain::Job &job, const char *action, const QString &secret = {})
{
    QString reason = job.errorString();
    // QtKeychain's texts do not quote the data, but the guarantee is ours to keep.
    if (reason.isEmpty() || (!secret.isEmpty() && reason.contains(secret)))
        reason = QStringLiteral("error %1").arg(int(job.error()));
    throw Error(QStringLiteral("Credential store \"%1\": cannot %2 \"%3\": %4")
                    .arg(job.service(), QLatin1String(action), job.key(), reason));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service)
    : m_service(std::move(service))
{}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString &key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        fail(job, "read");
    co_return job.textData();
}

QCoro::Task<> KeychainCredentialStore::write(const QString &key, const QString &value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await run(job);
    if (job.error() != QKeychain::NoError)
        fail(job, "write", value);
}

QCoro::Task<> KeychainCredentialStore::remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        fail(job, "remove");
}

} // namespace quorrel::core
