#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTcpServer;
class QTemporaryDir;

namespace quorrel::test {

// One request as the Git fixture saw it.
struct GitHttpRequest
{
    QByteArray method;
    QString path;               // without the query, e.g. "/group/app.git/info/refs"
    QByteArray query;           // "service=git-upload-pack"
    QByteArray authorization;   // the header as sent; empty when absent
    bool authorized = false;    // it carried Basic "oauth2:<token>"
    int status = 0;             // the status sent
    bool stalled = false;       // the answer was cut off and the connection left open
};

// Smart HTTP Git on 127.0.0.1 for tests: a small CGI bridge that runs `git http-backend` over
// bare repositories in a temporary folder and answers only requests with Basic
// "oauth2:<token>" (401 with WWW-Authenticate otherwise). It records every request and can
// stall pack transfers midway, so that a client is caught in the middle of a clone.
//
//     GitHttpFixture server("glpat-t1");
//     const QString bare = server.createBareRepository("group/app");  // then push into it
//     ... git clone http://127.0.0.1:<port>/group/app.git ...
//     QVERIFY(server.requests().last().authorized);
//
// Helper calls here block (tests only). The backend of one request is killed after 60 s.
class GitHttpFixture final : public QObject
{
    Q_OBJECT
public:
    explicit GitHttpFixture(QByteArray token, QObject *parent = nullptr);
    ~GitHttpFixture() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>/"
    QString baseUrl() const;
    // Where the bare repositories live (GIT_PROJECT_ROOT).
    QString projectRoot() const;
    // projectRoot()/<path>.git
    QString repositoryFolder(const QString &path) const;
    // `git init --bare` with main as its branch; the folder, empty when Git failed.
    QString createBareRepository(const QString &path);

    // Answers of upload-pack that carry a pack are sent half, then nothing more.
    void setStallPackTransfers(bool stall) { m_stallPacks = stall; }
    bool stallsPackTransfers() const { return m_stallPacks; }

    QList<GitHttpRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    // A pack transfer was cut off; its client now waits.
    void requestStalled();

private:
    friend class GitHttpConnection;
    bool isAuthorized(const QByteArray &authorization) const;
    void record(const GitHttpRequest &request) { m_requests.append(request); }

    QByteArray m_token;
    QTcpServer *m_server;
    std::unique_ptr<QTemporaryDir> m_folder;
    bool m_stallPacks = false;
    QList<GitHttpRequest> m_requests;
};

} // namespace quorrel::test
