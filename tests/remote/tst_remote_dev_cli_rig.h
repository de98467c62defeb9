#pragma once

// Shared by the supervisor and controller tests: a Windows test computer with the local
// interface on a loopback fixture server, and a driver that moves the manual clock while real
// sockets answer.

#include "core/platform/http_client.h"
#include "remote/remote_dev_cli.h"
#include "support/coro_test.h"
#include "support/fixture_http_server.h"
#include "support/manual_clock_run.h"
#include "support/windows_test_computer.h"
#include "workspace/executable_resolver.h"

#include <QTest>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

namespace quorrel::test {

using namespace std::chrono_literals;

// Runs a task to its end, letting the event loop (and the sockets) work a little before each
// step of the clock. Throws TaskTimedOut after maxSteps steps; rethrows what the task threw.
// On the manual clock, with a little real time per step for the loopback server's answers.
template<typename T>
T driveOnClock(ManualClock &clock, QCoro::Task<T> task,
               std::chrono::milliseconds step = std::chrono::milliseconds(250),
               int maxSteps = 3000)
{
    return runMovingClock(clock, std::move(task), step, maxSteps, std::chrono::milliseconds(2));
}

inline void driveOnClock(ManualClock &clock, QCoro::Task<> task,
                         std::chrono::milliseconds step = std::chrono::milliseconds(250),
                         int maxSteps = 3000)
{
    auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await inner;
        co_return true;
    }(std::move(task));
    driveOnClock(clock, std::move(wrapped), step, maxSteps);
}

inline QByteArray healthJson(const QByteArray &workspaceId, const QByteArray &computerId,
                             const QByteArray &tunnel = "true",
                             const QByteArray &service = "trelvix-cli-remote-dev")
{
    return "{\"service\":\"" + service + "\",\"workspaceId\":\"" + workspaceId
           + "\",\"computerId\":\"" + computerId + "\",\"tunnelConnected\":" + tunnel + "}";
}

inline remote::RemoteDevUpInputs cloudInputs()
{
    remote::RemoteDevUpInputs inputs;
    inputs.agentToken = QStringLiteral("secret-agent-token-77");
    inputs.backendUrl = QStringLiteral("https://backend.example");
    inputs.computerId = QStringLiteral("c1");
    inputs.executable = QStringLiteral("C:\\Users\\dev\\.local\\bin\\tq.exe");
    inputs.listenAddress = QStringLiteral("127.0.0.1:9400");
    inputs.projectsManifestPath = QStringLiteral("C:\\Users\\dev\\projects.json");
    inputs.workspaceId = QStringLiteral("w1");
    return inputs;
}

struct RemoteRig : WindowsTestComputer
{
    explicit RemoteRig(remote::RemoteDevCliLimits limits = {})
        : resolver(runner, fileSystem, environment, clock, workspace::ExecutableSearchRules::Windows)
        , cli(runner, fileSystem, environment, clock, resolver,
              workspace::ExecutableSearchRules::Windows, nullptr, withPort(limits))
    {}

    remote::RemoteDevCliLimits withPort(remote::RemoteDevCliLimits limits) const
    {
        limits.port = server.port();
        return limits;
    }

    // The child starts and never ends by itself; terminate() ends it.
    void childRuns(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            runner.expect("C:\\Users\\dev\\.local\\bin\\tq.exe", FakeProcessRunner::anyArguments())
                .reply({.runsUntilKilled = true});
    }
    void answersHealthy(const QByteArray &status = R"({"instances":[]})")
    {
        server.route("GET", "/health").reply(FixtureReply::json(healthJson("w1", "c1")));
        server.route("GET", "/status").reply(FixtureReply::json(status));
    }

    FixtureHttpServer server;
    workspace::ExecutableResolver resolver;
    remote::RemoteDevCliService cli;
};

} // namespace quorrel::test
