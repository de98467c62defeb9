#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace quorrel::core {

// Maps a service type to its one instance: either registered ready, or built by its factory at
// the first lookup and kept. Nothing is ever unregistered, replaced or disposed; a registration of
// a type that is already present is ignored. The process uses instance(); tests make their own.
// A registry that ends destroys its services in the reverse order of their registration, so a
// service goes before those registered ahead of it, which it may use.
//
//     registry.registerFactory<TrayIconService>(
//         [] { return std::make_unique<TrayIconService>(); });
//     registry.get<TrayIconService>().showMainWindow();
class ServiceRegistry final
{
public:
    // One registration that took place: the type's name without namespaces and how it came in.
    struct Registration
    {
        enum class Kind { ready, onFirstUse };
        QString typeName;
        Kind kind = Kind::ready;

        bool operator==(const Registration &other) const = default;
    };

    ServiceRegistry();
    ~ServiceRegistry();
    ServiceRegistry(const ServiceRegistry &) = delete;
    ServiceRegistry &operator=(const ServiceRegistry &) = delete;

    // The process-wide registry. It is never destroyed, so services outlive every other object.
    static ServiceRegistry &instance();

    template<typename T>
    bool isRegistered() const
    {
        return contains(typeid(T));
    }

    // Both answer false and drop the instance when the type is registered already.
    template<typename T>
    bool registerInstance(std::unique_ptr<T> service)
    {
        return addInstance(typeid(T), std::shared_ptr<void>(std::move(service)));
    }
    template<typename T>
    bool registerInstance(std::shared_ptr<T> service)
    {
        return addInstance(typeid(T), std::shared_ptr<void>(std::move(service)));
    }

    // The factory runs at the first lookup of the type, whoever looks it up first.
    template<typename T>
    bool registerFactory(std::function<std::unique_ptr<T>()> factory)
    {
        return addFactory(typeid(T), [factory = std::move(factory)]() -> std::shared_ptr<void> {
            return std::shared_ptr<void>(factory());
        });
    }

    // Throws StateError "Service <name> is not registered." when the type is absent; what its
    // factory throws passes through and the next lookup tries again.
    template<typename T>
    T &get()
    {
        return *static_cast<T *>(lookup(typeid(T)));
    }

    // Every registration that took place, in order; ignored ones are not listed.
    const std::vector<Registration> &registrations() const { return m_registrations; }

    // Forgets every registration, destroying the instances as the destructor does (tests only).
    void resetForTesting();

private:
    using Factory = std::function<std::shared_ptr<void>()>;
    struct Entry
    {
        std::shared_ptr<void> service;
        Factory factory;
        bool building = false;
    };

    bool contains(std::type_index type) const;
    bool addInstance(std::type_index type, std::shared_ptr<void> service);
    bool addFactory(std::type_index type, Factory factory);
    void *lookup(std::type_index type);
    void destroyAll();

    std::unordered_map<std::type_index, Entry> m_entries;
    std::vector<Registration> m_registrations;
    // The registered types in the order of m_registrations.
    std::vector<std::type_index> m_order;
};

} // namespace quorrel::core
