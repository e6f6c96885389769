#pragma once
// The set-up the worker's tests share: a certificate for localhost, the local HTTPS test server
// answering through the test's route, and a program folder whose settings trust that certificate
// and whose identity file names the server.
#include "support/TempProgramFolder.h"
#include "support/TlsTestServer.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// data/settings.ini with the data-file settings of the fixtures and the server certificate
// trusted; data/i.cod with the identity.
bool prepareWorkerData(const QString &dataFolder, const QString &serverCertificate, const QByteArray &identityXml);

// The plain packet of an identity file of chamber 077, workstation 5, naming the server.
QByteArray identityXml(const QByteArray &sadr, int sport, const QByteArray &key = "K3Y-secret-77");

// A port of 127.0.0.1 nobody listens on.
quint16 closedLocalPort();

class WorkerFixture
{
public:
    // Makes the certificate (once) and starts a server answering through route in place of any
    // earlier one; false, with a warning, when either fails.
    bool startServer(TlsTestServer::Handler route);

    // Forgets the previous program folder and makes a fresh one current, without an identity.
    void freshProgramFolder();
    // The same, with the identity naming https://127.0.0.1/base/ on the server's port with the key;
    // the server's record of requests is cleared.
    bool freshProgramFolder(const QByteArray &key);

    // The program folder's settings and identity, the identity naming sadr and port with the key.
    bool writeIdentity(const QByteArray &sadr, quint16 port, const QByteArray &key = "K3Y-secret-77");
    // data/params.txt, the record of the server to use: 127.0.0.1, the port (the server's when not
    // given) and the path.
    bool writeParams(const QByteArray &path) { return writeParams(path, port()); }
    bool writeParams(const QByteArray &path, quint16 port);
    // A copy of the built worker in the program folder: its path, empty when it is not built.
    QString copyBuiltWorker();

    TlsTestServer &server() const { return *server_; }
    quint16 port() const { return server_->serverPort(); }
    TempProgramFolder &program() const { return *program_; }
    // The folder of the certificates: server.pem and server.key, and any a test makes there.
    QString certificates() const { return certs_.path(); }
    QString serverCertificate() const { return certs_.path() + QStringLiteral("/server.pem"); }

private:
    QTemporaryDir certs_;
    bool haveCertificate_ = false;
    std::unique_ptr<TlsTestServer> server_;
    std::unique_ptr<TempProgramFolder> program_;
};
