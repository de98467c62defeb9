/*
 * Tests ServiceRegistry, a store keyed by type. It holds ready instances (unique or shared) or
 * factories that run once, at the first get(). A second registration for a type is refused with
 * false, and the first one stays. A failed lookup throws StateError, and a factory that threw is
 * kept and tried again. Factories may register and look up other services, but one that needs
 * itself fails. The registry keeps a log of accepted registrations. On reset or destruction it
 * destroys services in reverse registration order, forgetting every entry before any destructor
 * runs.
 */
#include "core/errors.h"
#include "core/service_registry.h"

#include <QTest>

using namespace quorrel::core;

namespace {

// Counts built and destroyed services. Each CountedService holds a reference to it, so the
// counters must outlive every registry that owns such a service.
struct Counters
{
    int built = 0;
    int destroyed = 0;
};

class CountedService
{
public:
    CountedService(Counters &counters, QString name)
        : m_counters(counters)
        , m_name(std::move(name))
    {
        ++m_counters.built;
    }
    ~CountedService() { ++m_counters.destroyed; }
    const QString &name() const { return m_name; }

private:
    Counters &m_counters;
    QString m_name;
};

struct OtherService
{
    int value = 0;
};

struct MissingService
{};

struct SelfNeedingService
{};

// Writes its name into a shared list when it is destroyed.
template<int N>
class OrderedService
{
public:
    OrderedService(QStringList &destroyed, QString name)
        : m_destroyed(destroyed)
        , m_name(std::move(name))
    {}
    ~OrderedService() { m_destroyed.append(m_name); }

private:
    QStringList &m_destroyed;
    QString m_name;
};

// Registers service N as its letter says: 'r' ready, 'f' a factory that is then looked up,
// 'u' a factory that nobody looks up.
template<int N>
void registerAs(ServiceRegistry &registry, QChar kind, QStringList &destroyed)
{
    const QString name = QStringLiteral("s%1").arg(N);
    if (kind == QLatin1Char('r')) {
        registry.registerInstance(std::make_unique<OrderedService<N>>(destroyed, name));
        return;
    }
    registry.registerFactory<OrderedService<N>>(
        [&destroyed, name] { return std::make_unique<OrderedService<N>>(destroyed, name); });
}

// Only 'f' services are built. 'u' factories stay unbuilt, so they are never destroyed and never
// appear in the list.
template<int N>
void lookUpIfUsed(ServiceRegistry &registry, QChar kind)
{
    if (kind == QLatin1Char('f'))
        registry.get<OrderedService<N>>();
}

} // namespace

class ServiceRegistryTest : public QObject
{
    Q_OBJECT
private slots:
    void readyInstanceIsReturnedAsRegistered()
    {
        ServiceRegistry registry;
        Counters counters;
        auto service = std::make_unique<CountedService>(counters, QStringLiteral("ready"));
        CountedService *address = service.get();

        QVERIFY(!registry.isRegistered<CountedService>());
        QVERIFY(registry.registerInstance(std::move(service)));
        QVERIFY(registry.isRegistered<CountedService>());
        QVERIFY(!registry.isRegistered<OtherService>());
        // The same address both times shows the registry hands out the registered object itself,
        // with no copy or rebuild.
        QCOMPARE(&registry.get<CountedService>(), address);
        QCOMPARE(&registry.get<CountedService>(), address);
        QCOMPARE(counters.built, 1);
    }

    // A shared instance is the same object the caller still holds, so a write through get() shows
    // through the caller's pointer.
    void sharedInstanceStaysShared()
    {
        ServiceRegistry registry;
        auto service = std::make_shared<OtherService>();
        QVERIFY(registry.registerInstance(service));
        registry.get<OtherService>().value = 7;
        QCOMPARE(service->value, 7);
    }

    void factoryRunsOnceAtFirstLookup()
    {
        ServiceRegistry registry;
        Counters counters;
        int factoryCalls = 0;
        QVERIFY(registry.registerFactory<CountedService>([&] {
            ++factoryCalls;
            return std::make_unique<CountedService>(counters, QStringLiteral("lazy"));
        }));

        QVERIFY(registry.isRegistered<CountedService>());
        // Registering a factory counts as registered but runs nothing until the first get().
        QCOMPARE(factoryCalls, 0);
        CountedService &first = registry.get<CountedService>();
        CountedService &second = registry.get<CountedService>();
        QCOMPARE(factoryCalls, 1);
        QCOMPARE(&first, &second);
        QCOMPARE(first.name(), QStringLiteral("lazy"));
    }

    // Every mix of ready instance and factory is tried in both positions, first and second.
    void secondRegistrationIsIgnored_data()
    {
        QTest::addColumn<bool>("firstIsFactory");
        QTest::addColumn<bool>("secondIsFactory");
        QTest::newRow("instance, then instance") << false << false;
        QTest::newRow("instance, then factory") << false << true;
        QTest::newRow("factory, then instance") << true << false;
        QTest::newRow("factory, then factory") << true << true;
    }
    void secondRegistrationIsIgnored()
    {
        QFETCH(bool, firstIsFactory);
        QFETCH(bool, secondIsFactory);
        ServiceRegistry registry;
        Counters counters;
        // Set only if the factory named "second" is ever called.
        bool secondFactoryRan = false;

        const auto registerNamed = [&](bool asFactory, const QString &name) {
            if (!asFactory)
                return registry.registerInstance(std::make_unique<CountedService>(counters, name));
            return registry.registerFactory<CountedService>([&counters, &secondFactoryRan, name] {
                secondFactoryRan = secondFactoryRan || name == QLatin1String("second");
                return std::make_unique<CountedService>(counters, name);
            });
        };

        QVERIFY(registerNamed(firstIsFactory, QStringLiteral("first")));
        QVERIFY(!registerNamed(secondIsFactory, QStringLiteral("second")));
        QCOMPARE(registry.get<CountedService>().name(), QStringLiteral("first"));
        QVERIFY(!secondFactoryRan);
        // A refused ready instance is simply dropped.
        QCOMPARE(counters.destroyed, secondIsFactory ? 0 : 1);
    }

    void missingLookupThrows()
    {
        ServiceRegistry registry;
        // Another type is registered, so the throw comes from the type being missing, not from an
        // empty registry. The message names the missing type.
        registry.registerInstance(std::make_unique<OtherService>());
        try {
            registry.get<MissingService>();
            QFAIL("lookup of an unregistered type succeeded");
        } catch (const StateError &error) {
            QCOMPARE(error.message(), QStringLiteral("Service MissingService is not registered."));
        }
    }

    void failingFactoryIsTriedAgain()
    {
        ServiceRegistry registry;
        int calls = 0;
        // The first call throws and the second returns value 5. calls == 2 shows the failed
        // attempt left the factory registered instead of being dropped.
        registry.registerFactory<OtherService>([&] {
            if (++calls == 1)
                throw NetworkError(QStringLiteral("not yet"));
            return std::make_unique<OtherService>(OtherService{5});
        });
        QVERIFY_THROWS_EXCEPTION(NetworkError, registry.get<OtherService>());
        QCOMPARE(registry.get<OtherService>().value, 5);
        QCOMPARE(calls, 2);
    }

    void factoryMayUseOtherServices()
    {
        ServiceRegistry registry;
        Counters counters;
        registry.registerFactory<OtherService>([&] {
            // Registering while the map is being looked at must be safe.
            registry.registerFactory<CountedService>([&] {
                return std::make_unique<CountedService>(counters, QStringLiteral("inner"));
            });
            return std::make_unique<OtherService>(
                OtherService{int(registry.get<CountedService>().name().size())});
        });
        // The inner name "inner" has 5 characters, hence value 5. built == 1 shows the inner
        // factory ran once, inside the outer one.
        QCOMPARE(registry.get<OtherService>().value, 5);
        QCOMPARE(counters.built, 1);
    }

    void factoryNeedingItselfFails()
    {
        ServiceRegistry registry;
        // Looking itself up during its own construction must end in StateError reaching the outer
        // get(), not in endless recursion.
        registry.registerFactory<SelfNeedingService>([&] {
            registry.get<SelfNeedingService>();
            return std::make_unique<SelfNeedingService>();
        });
        QVERIFY_THROWS_EXCEPTION(StateError, registry.get<SelfNeedingService>());
    }

    void registrationLogListsWhatWasRegisteredInOrder()
    {
        using Kind = ServiceRegistry::Registration::Kind;
        ServiceRegistry registry;
        Counters counters;
        registry.registerFactory<CountedService>(
            [&] { return std::make_unique<CountedService>(counters, QStringLiteral("lazy")); });
        registry.registerInstance(std::make_unique<OtherService>());
        // Ignored registrations leave no line, and a lookup registers nothing.
        QVERIFY(!registry.registerInstance(std::make_unique<OtherService>()));
        QVERIFY(!registry.registerFactory<CountedService>(
            [&] { return std::make_unique<CountedService>(counters, QStringLiteral("again")); }));
        registry.get<CountedService>();
        registry.registerInstance(std::make_shared<MissingService>());

        // A shared instance is logged as ready, like a unique one. The first get() of
        // CountedService does not change its entry from onFirstUse.
        const std::vector<ServiceRegistry::Registration> expected{
            {QStringLiteral("CountedService"), Kind::onFirstUse},
            {QStringLiteral("OtherService"), Kind::ready},
            {QStringLiteral("MissingService"), Kind::ready},
        };
        QVERIFY(registry.registrations() == expected);

        registry.resetForTesting();
        QVERIFY(registry.registrations().empty());
    }

    void processRegistryIsOneInstance()
    {
        QCOMPARE(&ServiceRegistry::instance(), &ServiceRegistry::instance());
    }

    void resetForgetsAndDestroys()
    {
        ServiceRegistry registry;
        Counters counters;
        registry.registerInstance(std::make_unique<CountedService>(counters, QStringLiteral("a")));
        registry.resetForTesting();
        QCOMPARE(counters.destroyed, 1);
        QVERIFY(!registry.isRegistered<CountedService>());
    }

    void servicesGoInReverseOrderOfRegistration_data()
    {
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<bool>("byReset");
        QTest::addColumn<QStringList>("destroyed");
        // Destruction always runs s3 first and s0 last, the reverse of registration. Build order
        // and whether the service was ready or built from a factory do not change this.
        const QStringList all{"s3", "s2", "s1", "s0"};
        QTest::newRow("ready, on destruction") << "rrrr" << false << all;
        QTest::newRow("ready, on reset") << "rrrr" << true << all;
        // Factories looked up only after every registration still go by registration order.
        QTest::newRow("factories built late") << "ffff" << false << all;
        QTest::newRow("mixed") << "frfr" << false << all;
        QTest::newRow("mixed, on reset") << "rfrf" << true << all;
        // In "ruru" only s0 and s2 are ready, and s1 and s3 are never built, so only s2 then s0
        // are destroyed.
        QTest::newRow("factories never used") << "ruru" << false << QStringList{"s2", "s0"};
    }

    void servicesGoInReverseOrderOfRegistration()
    {
        QFETCH(QString, kinds);
        QFETCH(bool, byReset);
        QFETCH(QStringList, destroyed);
        QStringList seen;
        {
            ServiceRegistry registry;
            registerAs<0>(registry, kinds[0], seen);
            registerAs<1>(registry, kinds[1], seen);
            registerAs<2>(registry, kinds[2], seen);
            registerAs<3>(registry, kinds[3], seen);
            // Built from the last to the first, the opposite of the order asked for.
            lookUpIfUsed<3>(registry, kinds[3]);
            lookUpIfUsed<2>(registry, kinds[2]);
            lookUpIfUsed<1>(registry, kinds[1]);
            lookUpIfUsed<0>(registry, kinds[0]);
            QVERIFY(seen.isEmpty());
            if (byReset) {
                registry.resetForTesting();
                QCOMPARE(seen, destroyed);
                QVERIFY(!registry.isRegistered<OrderedService<0>>());
                // After a reset the registry is empty. Clearing seen lets the final check prove
                // that its destructor destroys nothing a second time.
                seen.clear();
            }
        }
        QCOMPARE(seen, byReset ? QStringList() : destroyed);
    }

    void aDestructorFindsTheRegistryEmpty()
    {
        // A service that looks at the registry while it goes must not see itself half gone.
        struct Looking
        {
            ServiceRegistry *registry;
            bool *sawOthers;
            ~Looking() { *sawOthers = registry->isRegistered<OtherService>(); }
        };
        // Starts true, so a false afterwards proves the destructor ran and looked.
        bool sawOthers = true;
        {
            ServiceRegistry registry;
            registry.registerInstance(std::make_unique<OtherService>());
            // Looking is registered after OtherService, so reverse order destroys it first. It
            // still must find OtherService gone, which shows every entry is forgotten before the
            // first destructor runs.
            registry.registerInstance(std::make_unique<Looking>(&registry, &sawOthers));
        }
        QVERIFY(!sawOthers);
    }
};

QTEST_GUILESS_MAIN(ServiceRegistryTest)
#include "tst_service_registry.moc"
