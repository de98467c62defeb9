#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace quorrel::core {

// The process environment. Names compare without regard to case on Windows.
class Environment
{
public:
    virtual ~Environment() = default;
    virtual std::optional<QString> value(const QString &name) const = 0;
    // Every variable, for building a child's environment.
    virtual QMap<QString, QString> all() const = 0;
};

// The environment of this process, read at each call.
class SystemEnvironment final : public Environment
{
public:
    std::optional<QString> value(const QString &name) const override;
    QMap<QString, QString> all() const override;
};

// A fixed environment for tests and for Windows algorithms run here.
class MemoryEnvironment final : public Environment
{
public:
    enum class Names { CaseSensitive, CaseInsensitive };
    explicit MemoryEnvironment(QMap<QString, QString> values = {},
                               Names names = Names::CaseInsensitive);
    std::optional<QString> value(const QString &name) const override;
    QMap<QString, QString> all() const override;
    void set(const QString &name, const QString &value);
    void unset(const QString &name);

private:
    QMap<QString, QString>::const_iterator find(const QString &name) const;
    QMap<QString, QString> m_values;
    Names m_names;
};

} // namespace quorrel::core
