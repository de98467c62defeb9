#pragma once

#include <QString>
#include <QStringList>

#include <exception>

namespace quorrel::core {

// Base of every failure the program throws. Carries the fixed text that the user or
// the log sees; what() gives the same text in UTF-8.
class Error : public std::exception
{
public:
    explicit Error(QString message);
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // A short name of the failure's kind, used by crash reports.
    virtual QString typeName() const { return QStringLiteral("Error"); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Input that does not have the expected shape (JSON of the wrong kind, a bad record).
class FormatError : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("FormatError"); }
};

// An operation called in a state that does not allow it, or a setting that is missing.
class StateError : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("StateError"); }
};

// A child process that could not be started or ended in failure.
class ProcessError : public Error
{
public:
    ProcessError(QString program, QStringList arguments, QString message, qint64 exitCode = -1);
    const QString &program() const noexcept { return m_program; }
    const QStringList &arguments() const noexcept { return m_arguments; }
    qint64 exitCode() const noexcept { return m_exitCode; }
    QString typeName() const override { return QStringLiteral("ProcessError"); }

private:
    QString m_program;
    QStringList m_arguments;
    qint64 m_exitCode;
};

// A request that got no usable answer: no connection, a dropped connection, a time-out.
class NetworkError : public Error
{
public:
    using Error::Error;
    QString typeName() const override { return QStringLiteral("NetworkError"); }
};

// A network request or child process that passed its time limit.
class TimeoutError : public NetworkError
{
public:
    using NetworkError::NetworkError;
    QString typeName() const override { return QStringLiteral("TimeoutError"); }
};

// Describes any caught exception for logs and crash reports: its kind and its text.
struct ErrorDescription
{
    QString type;
    QString message;
};
ErrorDescription describeException(std::exception_ptr error);

} // namespace quorrel::core
