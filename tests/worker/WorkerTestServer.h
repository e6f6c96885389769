#pragma once
// The local HTTPS server for the worker's tests (support/TlsTestServer.h), and the identity file
// and settings a worker needs.
#include "support/IdentityFiles.h"
#include "support/TempProgramFolder.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

#include "globals/CodedFile.h"
#include "platform/EventLog.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

using SeenRequest = TlsTestRequest;
using WorkerTestServer = TlsTestServer;

inline QByteArray httpAnswer(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A redirect to the address, with a small page as its body.
inline QByteArray httpRedirect(int status, const QByteArray &location)
{
    QByteArray answer = httpAnswer(status, "<html>moved</html>");
    return answer.insert(answer.indexOf("\r\n") + 2, "Location: " + location + "\r\n");
}

// data/settings.ini with the data-file settings of the fixtures and the test server's certificate
// trusted; data/i.cod with the identity.
inline bool prepareWorkerData(const QString &dataFolder, const QString &serverCertificate, const QByteArray &identityXml)
{
    const QByteArray settings = readTestFile(fixturePath(QStringLiteral("cod/settings.ini")));
    if (!writeTestFile(dataFolder + QStringLiteral("/settings.ini"),
                       settings + "\n[Https]\nCaFile=" + serverCertificate.toUtf8() + "\n"))
        return false;
    QByteArray stream = identityXml;
    EncryptCodStream(stream, QByteArray());
    return writeTestFile(dataFolder + QStringLiteral("/i.cod"), stream);
}

// The plain packet of an identity file of chamber 077, workstation 5, naming the server.
inline QByteArray identityXml(const QByteArray &sadr, int sport, const QByteArray &key = "K3Y-secret-77")
{
    return IdentityPacket(1, QStringLiteral("077"), key, 5, 0, false, QString::fromLatin1(sadr), sport);
}

// Whether the strings of some event, joined by blanks, hold the text.
inline bool anyEventHolds(const QList<platform::Event> &events, const QString &text)
{
    for (const platform::Event &event : events)
        if (event.strings.join(' ').contains(text))
            return true;
    return false;
}

// A server for localhost with a certificate made in certs, answering through route; null when
// the certificate cannot be made or the server does not listen.
inline std::unique_ptr<WorkerTestServer> startWorkerTestServer(const QTemporaryDir &certs, WorkerTestServer::Handler route)
{
    if (!makeTestCertificate(certs.path(), "server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1"))
        return nullptr;
    auto server = std::make_unique<WorkerTestServer>(certs.path() + "/server.pem", certs.path() + "/server.key",
                                                     std::move(route));
    if (!server->isListening())
        return nullptr;
    return server;
}

// A fresh program folder whose identity names the server at https://127.0.0.1/base/ with the
// key; null on failure.
inline std::unique_ptr<TempProgramFolder> workerProgramFolder(const QTemporaryDir &certs, quint16 port,
                                                              const QByteArray &key)
{
    auto program = std::make_unique<TempProgramFolder>();
    if (!prepareWorkerData(program->data(), certs.path() + "/server.pem",
                           identityXml("https://127.0.0.1/base/", port, key)))
        return nullptr;
    return program;
}
