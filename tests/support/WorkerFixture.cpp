/*
 * Sets up what a worker needs in a test: an HTTPS server with its certificate, and a program
 * folder holding settings, identity and parameters. The server must be started before
 * freshProgramFolder is called with a key, which clears the server's request log and writes its
 * port into the identity. The write methods and copyBuiltWorker need a program folder to exist
 * already.
 */
#include "support/WorkerFixture.h"

#include "support/IdentityFiles.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTcpServer>

bool prepareWorkerData(const QString &dataFolder, const QString &serverCertificate, const QByteArray &identityXml)
{
    // The fixture's settings are kept and extended by a section naming the server's certificate,
    // which is self-signed and so its own issuer.
    const QByteArray settings = readTestFile(fixturePath(QStringLiteral("cod/settings.ini")));
    if (!writeTestFile(dataFolder + QStringLiteral("/settings.ini"),
                       settings + "\n[Https]\nCaFile=" + serverCertificate.toUtf8() + "\n"))
        return false;
    return writeTestFile(dataFolder + QStringLiteral("/i.cod"), CodedPacket(identityXml));
}

QByteArray identityXml(const QByteArray &sadr, int sport, const QByteArray &key)
{
    return IdentityPacket(1, QStringLiteral("077"), key, 5, 0, false, QString::fromLatin1(sadr), sport);
}

quint16 closedLocalPort()
{
    // The system assigns a free port, which is read while the probe listens; the probe's
    // destructor closes it on return.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

bool WorkerFixture::startServer(TlsTestServer::Handler route)
{
    // Made once and reused by later servers; after a failure the next call tries again.
    if (!haveCertificate_)
        haveCertificate_ = makeTestCertificate(certs_.path(), QStringLiteral("server"), QStringLiteral("/CN=localhost"),
                                               QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    if (!haveCertificate_)
        return false;
    server_.reset();
    server_ = std::make_unique<TlsTestServer>(serverCertificate(), certs_.path() + QStringLiteral("/server.key"),
                                              std::move(route));
    if (server_->isListening())
        return true;
    qWarning("WorkerFixture: the test server does not listen");
    return false;
}

void WorkerFixture::freshProgramFolder()
{
    program_.reset(); // its destructor forgets the program folder, so it goes before the next comes
    program_ = std::make_unique<TempProgramFolder>();
}

bool WorkerFixture::freshProgramFolder(const QByteArray &key)
{
    freshProgramFolder();
    server_->requests.clear();
    return writeIdentity("https://127.0.0.1/base/", port(), key);
}

bool WorkerFixture::writeIdentity(const QByteArray &sadr, quint16 port, const QByteArray &key)
{
    return prepareWorkerData(program_->data(), serverCertificate(), identityXml(sadr, port, key));
}

bool WorkerFixture::writeParams(const QByteArray &path, quint16 port)
{
    return writeTestFile(program_->data() + QStringLiteral("/params.txt"),
                         "127.0.0.1," + QByteArray::number(port) + "," + path);
}

QString WorkerFixture::copyBuiltWorker()
{
    const QString built = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/src/worker/Tamblor");
    const QString copy = program_->path() + QStringLiteral("/Tamblor");
    // QFile::copy refuses an existing target, so a second call for the same program folder also
    // returns an empty path.
    if (!QFile::exists(built) || !QFile::copy(built, copy))
        return QString();
    return copy;
}
