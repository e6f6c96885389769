/*
 * Accepts TLS connections, gathers an HTTP request from each and sends the handler's bytes back,
 * ending the connection in the way the test has chosen. incomingConnection prepares the socket,
 * its readyRead signal drives serve until the request is complete, and serve reaches end directly
 * or through a timer. The answer settings are read only once a request is complete, so they can
 * change between requests. Trickling takes precedence over cutting, and holding applies only to
 * whole answers sent at once.
 */
#include "support/TlsTestServer.h"

#include "support/TestFiles.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

TlsTestServer::TlsTestServer(const QString &certificate, const QString &key, Handler handler)
    : handler_(std::move(handler))
{
    ssl_ = QSslConfiguration::defaultConfiguration();
    ssl_.setLocalCertificate(QSslCertificate::fromPath(certificate).value(0));
    ssl_.setPrivateKey(QSslKey(readTestFile(key), QSsl::Rsa));
    ssl_.setPeerVerifyMode(QSslSocket::VerifyNone);
    // No port is given, so the system picks a free one.
    listen(QHostAddress::LocalHost);
}

TlsTestServer::~TlsTestServer()
{
    // Closes the duplicates whose timers have not fired; those timers are bound to this object and
    // cannot fire after it.
    for (const int descriptor : held_)
        ::close(descriptor);
}

void TlsTestServer::requireClientCertificate(const QString &authority)
{
    ssl_.setCaCertificates(QSslCertificate::fromPath(authority));
    ssl_.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ssl_.setMissingCertificateIsFatal(true);
}

void TlsTestServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setSslConfiguration(ssl_);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
    socket->startServerEncryption();
}

void TlsTestServer::serve(QSslSocket *socket)
{
    // A request may arrive over several signals, so its bytes collect per socket, and the early
    // returns below wait for more.
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    TlsTestRequest request;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The blank line adds four bytes: a head of 100 bytes with a content-length of 20 is complete
    // at 124.
    if (buffer.size() < headEnd + 4 + length)
        return;
    request.body = buffer.mid(headEnd + 4, length);
    // Ends the life of the buffer reference, so the body is copied out before this.
    buffers_.remove(socket);
    request.peerSubject = socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0);
    requests << request;
    const QByteArray answer = handler_(request);
    if (trickleBytes_ > 0) {
        auto *timer = new QTimer(socket);
        // The lambda keeps the unsent remainder: 10 bytes in pieces of 4 go out as 4, 4 and 2. The
        // timer is a child of the socket and goes with it.
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, rest = answer, bytes = trickleBytes_]() mutable {
            socket->write(rest.left(bytes));
            rest.remove(0, bytes);
            if (rest.isEmpty()) {
                timer->stop();
                end(socket);
            }
        });
        timer->start(trickleMs_);
        return;
    }
    if (cutAfter_ < 0) {
        socket->write(answer);
        // A second descriptor keeps the connection up when the socket closes its own.
        if (holdMs_ > 0) {
            const int descriptor = ::dup(int(socket->socketDescriptor()));
            if (descriptor >= 0) {
                held_ << descriptor;
                QTimer::singleShot(holdMs_, this, [this, descriptor] {
                    // Taking the number off the list keeps the destructor from closing it a second
                    // time.
                    if (held_.removeOne(descriptor))
                        ::close(descriptor);
                });
            }
        }
        end(socket);
        return;
    }
    // The beginning of the answer, and the end of the connection a moment later: the client has
    // taken what came by then.
    socket->write(answer.left(cutAfter_));
    QTimer::singleShot(cutAfter_ > 0 ? 100 : 0, socket, [this, socket] { end(socket); });
}

void TlsTestServer::end(QSslSocket *socket)
{
    if (!withoutCloseNotify_) {
        socket->disconnectFromHost();
        return;
    }
    // The TCP connection ends when the last encrypted byte has left, and TLS is never closed.
    const auto endWhenSent = [socket] {
        if (socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0)
            return;
        ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        socket->abort();
    };
    connect(socket, &QSslSocket::encryptedBytesWritten, socket, endWhenSent);
    socket->flush();
    // Also called directly, because flush() may already have sent everything and no further signal
    // would come.
    endWhenSent();
}
