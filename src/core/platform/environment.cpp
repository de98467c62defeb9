/*
 * Provides two Environment implementations. SystemEnvironment reads the process environment again
 * on every call. MemoryEnvironment holds a map and looks up names either exactly or, when built
 * case-insensitive, by scanning for a key that matches without regard to case.
 */
#include "environment.h"

#include <QProcessEnvironment>

namespace quorrel::core {

std::optional<QString> SystemEnvironment::value(const QString &name) const
{
    const auto environment = QProcessEnvironment::systemEnvironment();
    // The contains() check tells an unset variable from one set to an empty text; value() alone
    // returns an empty string for both.
    if (!environment.contains(name))
        return std::nullopt;
    return environment.value(name);
}

QMap<QString, QString> SystemEnvironment::all() const
{
    const auto environment = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> values;
    for (const QString &name : environment.keys())
        values.insert(name, environment.value(name));
    return values;
}

MemoryEnvironment::MemoryEnvironment(QMap<QString, QString> values, Names names)
    : m_values(std::move(values))
    , m_names(names)
{
}

QMap<QString, QString>::const_iterator MemoryEnvironment::find(const QString &name) const
{
    if (m_names == Names::CaseSensitive)
        return m_values.constFind(name);
    // A linear scan in QMap key order: if "PATH" and "Path" are both stored, a lookup of "path"
    // finds "PATH", since upper case sorts first.
    for (auto it = m_values.constBegin(); it != m_values.constEnd(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it;
    }
    return m_values.constEnd();
}

std::optional<QString> MemoryEnvironment::value(const QString &name) const
{
    const auto it = find(name);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

QMap<QString, QString> MemoryEnvironment::all() const
{
    return m_values;
}

void MemoryEnvironment::set(const QString &name, const QString &value)
{
    // Removing the old entry first means that, without case, setting "path" replaces a stored
    // "Path". The key then takes the spelling given here.
    unset(name);
    m_values.insert(name, value);
}

void MemoryEnvironment::unset(const QString &name)
{
    const auto it = find(name);
    // The entry is removed by its stored key, which may be spelled differently from the name that
    // was asked for.
    if (it != m_values.constEnd())
        m_values.remove(it.key());
}

} // namespace quorrel::core
