#include "core/errors.h"
#include "core/service_registry.h"

#include <QTest>

using namespace quorrel::core;

namespace {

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
        QCOMPARE(&registry.get<CountedService>(), address);
        QCOMPARE(&registry.get<CountedService>(), address);
        QCOMPARE(counters.built, 1);
    }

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
        QCOMPARE(factoryCalls, 0);
        CountedService &first = registry.get<CountedService>();
        CountedService &second = registry.get<CountedService>();
        QCOMPARE(factoryCalls, 1);
        QCOMPARE(&first, &second);
        QCOMPARE(first.name(), QStringLiteral("lazy"));
    }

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
        QCOMPARE(registry.get<OtherService>().value, 5);
        QCOMPARE(counters.built, 1);
    }

    void factoryNeedingItselfFails()
    {
        ServiceRegistry registry;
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
};

QTEST_GUILESS_MAIN(ServiceRegistryTest)
#include "tst_service_registry.moc"
