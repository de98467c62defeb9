#include "service_registry.h"

#include "errors.h"

#include <QString>

#include <cxxabi.h>

#include <cstdlib>

namespace quorrel::core {

namespace {

// The type's name without its namespaces, as people write it: "WorkspaceContextService".
QString serviceName(std::type_index type)
{
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const qsizetype templateStart = name.indexOf(QLatin1Char('<'));
    const qsizetype lastScope = name.lastIndexOf(QLatin1String("::"), templateStart);
    if (lastScope >= 0)
        name.remove(0, lastScope + 2);
    return name;
}

} // namespace

ServiceRegistry::ServiceRegistry() = default;
ServiceRegistry::~ServiceRegistry()
{
    destroyAll();
}

ServiceRegistry &ServiceRegistry::instance()
{
    // Deliberately leaked: services hold Qt objects that must not be torn down by static
    // destructors after the application object is gone.
    static ServiceRegistry *registry = new ServiceRegistry;
    return *registry;
}

bool ServiceRegistry::contains(std::type_index type) const
{
    return m_entries.find(type) != m_entries.end();
}

bool ServiceRegistry::addInstance(std::type_index type, std::shared_ptr<void> service)
{
    if (contains(type))
        return false;
    m_entries.emplace(type, Entry{std::move(service), {}});
    m_registrations.push_back({serviceName(type), Registration::Kind::ready});
    m_order.push_back(type);
    return true;
}

bool ServiceRegistry::addFactory(std::type_index type, Factory factory)
{
    if (contains(type))
        return false;
    m_entries.emplace(type, Entry{{}, std::move(factory)});
    m_registrations.push_back({serviceName(type), Registration::Kind::onFirstUse});
    m_order.push_back(type);
    return true;
}

void *ServiceRegistry::lookup(std::type_index type)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end()) {
        throw StateError(QStringLiteral("Service %1 is not registered.").arg(serviceName(type)));
    }
    if (it->second.service)
        return it->second.service.get();
    if (it->second.building) {
        throw StateError(
            QStringLiteral("Service %1 needs itself while it is built.").arg(serviceName(type)));
    }

    // The factory may look up and register other services, so hold no iterator across it.
    const Factory factory = it->second.factory;
    it->second.building = true;
    std::shared_ptr<void> service;
    try {
        service = factory();
    } catch (...) {
        m_entries.at(type).building = false;
        throw;
    }
    Entry &entry = m_entries.at(type);
    entry.building = false;
    if (!service) {
        throw StateError(
            QStringLiteral("Service %1 was not built by its factory.").arg(serviceName(type)));
    }
    entry.service = std::move(service);
    entry.factory = nullptr;
    return entry.service.get();
}

void ServiceRegistry::resetForTesting()
{
    destroyAll();
}

void ServiceRegistry::destroyAll()
{
    // Taken out of the registry first: a destructor might look at it, and finds it empty.
    auto entries = std::move(m_entries);
    const auto order = std::move(m_order);
    m_entries.clear();
    m_order.clear();
    m_registrations.clear();
    for (auto type = order.rbegin(); type != order.rend(); ++type) {
        const auto entry = entries.find(*type);
        if (entry == entries.end())
            continue;
        // The factory goes too: it may hold what a later service gave it.
        Entry doomed = std::move(entry->second);
        entries.erase(entry);
        doomed.service.reset();
        doomed.factory = nullptr;
    }
}

} // namespace quorrel::core
