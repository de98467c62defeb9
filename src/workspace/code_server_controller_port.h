#pragma once

#include <QCoroTask>
#include <QString>

namespace quorrel::workspace {

// What the editor extension needs of remote development's code-server controller. Remote
// development lives above this layer, so it implements this and the composition root hands it
// in; without it there is no shared folder and nothing to stop.
class CodeServerControllerPort
{
public:
    virtual ~CodeServerControllerPort() = default;

    // The extensions folder the local code-server instances share; empty for none. It may not
    // exist yet. Never fails.
    virtual QString sharedExtensionsDirectoryPath() const = 0;
    // Stops every local code-server instance, so that an install does not race a running one.
    // Throws what a refused or timed-out stop gives.
    virtual QCoro::Task<> stopAllLocal() = 0;
};

} // namespace quorrel::workspace
