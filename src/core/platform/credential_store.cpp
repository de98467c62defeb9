#include "credential_store.h"

#include "core/errors.h"

#include <QCoreApplication>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

namespace quorrel::core {

namespace {

// A job that has answered is deleted from the event loop, as QtKeychain's own callbacks may still
// be on the stack.
struct DeleteLater
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template<typename JobType>
using JobPointer = std::unique_ptr<JobType, DeleteLater>;

// Starts the job and waits at most `limit` for it; false when it did not answer. The plain-text
// fallback stays off: without a credential store the job fails instead of writing a file.
QCoro::Task<bool> run(QKeychain::Job &job, std::chrono::milliseconds limit)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    // Listening starts here, before start(), so an early finished() cannot be missed.
    auto finished = qCoro(&job, &QKeychain::Job::finished, limit);
    job.start();
    const auto answer = co_await std::move(finished);
    co_return answer.has_value();
}

QString describeLimit(std::chrono::milliseconds limit)
{
    if (limit.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(limit.count() / 1000);
    return QStringLiteral("%1 ms").arg(limit.count());
}

// A job that did not answer may still be called back by its backend, so it is never destroyed
// here: it deletes itself when it finishes, or goes with the application.
template<typename JobType>
[[noreturn]] void abandon(JobPointer<JobType> job, const char *action,
                          std::chrono::milliseconds limit)
{
    QKeychain::Job *running = job.release();
    running->setParent(QCoreApplication::instance());
    running->setAutoDelete(true);
    throw Error(QStringLiteral("Credential store \"%1\": cannot %2 \"%3\": no answer within %4")
                    .arg(running->service(), QLatin1String(action), running->key(),
                         describeLimit(limit)));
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

KeychainCredentialStore::KeychainCredentialStore(QString service,
                                                 std::chrono::milliseconds answerLimit)
    : m_service(std::move(service))
    , m_answerLimit(answerLimit)
{}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(const QString &key)
{
    JobPointer<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    if (!co_await run(*job, m_answerLimit))
        abandon(std::move(job), "read", m_answerLimit);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        fail(*job, "read");
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(const QString &key, const QString &value)
{
    JobPointer<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setTextData(value);
    if (!co_await run(*job, m_answerLimit))
        abandon(std::move(job), "write", m_answerLimit);
    if (job->error() != QKeychain::NoError)
        fail(*job, "write", value);
}

QCoro::Task<> KeychainCredentialStore::remove(const QString &key)
{
    JobPointer<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    if (!co_await run(*job, m_answerLimit))
        abandon(std::move(job), "remove", m_answerLimit);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        fail(*job, "remove");
}

} // namespace quorrel::core
