#pragma once

#include <QStringList>

#include <QCoroTask>

namespace quorrel::core {
class ServiceRegistry;
}

namespace quorrel::app {

class AppPlatform;

// Builds the program's services over the platform seams and puts each into the registry, in a
// fixed order, registering a type only when it is absent; also sets the install queue's failure
// hook. Each step is awaited before the next. A second call registers nothing new. The platform
// and the registry must outlive the services.
QCoro::Task<> registerSingletons(QStringList arguments, AppPlatform &platform,
                                 core::ServiceRegistry &registry);

} // namespace quorrel::app
