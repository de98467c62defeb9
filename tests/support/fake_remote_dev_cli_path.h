#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <chrono>

namespace quorrel::test {

// The platform CLI's stand-in (tests/support/fake_remote_dev_cli), built as tq and zv into a
// folder of their own that a test can put on PATH.
//
//   remote-dev up … --listen HOST:PORT [--stdio-lifetime] [--local-only] …
//       serves GET /health, GET /status and POST /projects/<slug>/<start|stop> on 127.0.0.1:PORT
//       (HOST is only recorded; port 0 takes a free one, see the "listening" event), with
//       "workspaceId" and "computerId" taken from TQ_WORKSPACE_ID and TQ_COMPUTER_ID. A start
//       action makes the project's instance "running", a stop "stopped"; /status lists them.
//       With --stdio-lifetime it ends (code 0) when its standard input closes.
//   remote-dev tools --json
//       prints {"codeServerAvailable": true, …}.
//
// Scenario keys (all optional; the file is read again for every answer, so a running child
// follows a rewritten scenario):
//   healthCode, statusCode, actionCode   HTTP status of the reply (200)
//   healthDelayMs, statusDelayMs, actionDelayMs   wait before that reply (0)
//   service, workspaceId, computerId, tunnelConnected   any JSON value replacing the health
//                                        field (null leaves it out); tunnelConnected is true
//   wrongIds                             true: both ids get "-elsewhere" appended
//   healthBody, statusBody               raw reply body replacing the JSON one
//   instances                            any JSON value for the "instances" of /status (null
//                                        leaves the key out); without it, the live instances
//   actionBody                           raw body of every action reply (a refusal's text)
//   exitCode                             end with this code at once after recording the start,
//   exitAfterMs                          or, with this, that long after listening
//   ignoreStdinClose, ignoreSigterm      record the event ("ignored": true) and go on
//   stdoutBytes, stderrBytes             written (blocking) once listening,
//   outputEveryRequest                   and again before every answer
//   spawnChild                           start a code-server stand-in child (its pid in the
//                                        "codeServer" event as "codeServerPid"), ended with the
//                                        program unless the program is killed
//   listenRetryMs                        how long a taken port is tried again (2000), then the
//                                        program ends with code 98
//   maxLifetimeMs                        the program ends itself (code 124) after this (180000)
//   tools                                "true", "false", "garbage" (not JSON), "notObject",
//                                        "fail" (prints true, exits with toolsExitCode, 1),
//                                        "hang" (hangMs, 60000, then prints true)
//
// Record events (one JSON object per line, each with "event", "pid" and "program"):
//   start {arguments, environment: the TQ_ variables}   listening {host, requestedHost, port}
//   listenRetrying {port, error}   listenFailed {port, error}   codeServer {codeServerPid}
//   request {method, path and target (as sent), headers (lower-case names), rawBody (when
//            not empty); for actions also slug (decoded), action, contentType, body (the JSON
//            object sent) or bodyText}
//   stdinClosed {ignored}   sigterm {ignored}   tools {arguments}
//   exit {reason: usage, scenario, listenFailed, stdinClosed, sigterm, lifetime; code}
inline constexpr char kFakeRemoteDevRecordVariable[] = "FAKE_REMOTE_DEV_RECORD";
inline constexpr char kFakeRemoteDevScenarioVariable[] = "FAKE_REMOTE_DEV_SCENARIO";

// The folder holding tq and zv: below the folder that CTest names in QUORREL_TEST_HELPERS, else
// beside the running test program's build folder. Empty when it does not exist.
QString fakeRemoteDevCliFolder();

// tq or zv (with ".exe" on Windows) in that folder; empty when the folder is unknown.
QString fakeRemoteDevCliProgram(QStringView name = u"tq");

// Writes the scenario in one step (a running child never reads half of it).
bool writeFakeRemoteDevScenario(const QString &path, const QJsonObject &scenario);

// Every event of the record file, in order; an absent file gives none.
QList<QJsonObject> readFakeRemoteDevRecord(const QString &path);

// The events of one kind, in order.
QList<QJsonObject> fakeRemoteDevEvents(const QString &recordPath, QStringView event);

// Runs the event loop until the record holds `count` events of that kind or `limit` passed;
// the events found.
QList<QJsonObject>
waitForFakeRemoteDevEvents(const QString &recordPath, QStringView event, qsizetype count = 1,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));

// A loopback port nobody listens on at the moment of the call; 0 when none could be had.
quint16 freeLoopbackPort();

} // namespace quorrel::test
