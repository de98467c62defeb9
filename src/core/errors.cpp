/*
 * Builds the error types and describes any caught exception as a kind name and a message.
 * describeException rethrows the pointer and names Error subclasses by their typeName and other
 * standard exceptions by their demangled type name; anything else is UnknownError.
 */
#include "errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quorrel::core {

// m_message is declared before m_utf8, so it is already set when toUtf8 runs here.
Error::Error(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

ProcessError::ProcessError(QString program, QStringList arguments, QString message, qint64 exitCode)
    : Error(std::move(message))
    , m_program(std::move(program))
    , m_arguments(std::move(arguments))
    , m_exitCode(exitCode)
{
}

namespace {

QString demangledName(const std::type_info &type)
{
    int status = 0;
    // The demangler returns a malloc'd buffer, so std::free releases it; when demangling fails,
    // the mangled name is used.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

} // namespace

ErrorDescription describeException(std::exception_ptr error)
{
    if (!error)
        return {QStringLiteral("Error"), QString()};
    try {
        std::rethrow_exception(error);
    } catch (const Error &e) {
        return {e.typeName(), e.message()};
    } catch (const std::exception &e) {
        return {demangledName(typeid(e)), QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("UnknownError"), QString()};
    }
}

} // namespace quorrel::core
