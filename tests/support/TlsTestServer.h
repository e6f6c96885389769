#pragma once
// A one-request-per-connection HTTPS server on 127.0.0.1 for tests: answers each request with
// what the handler gives, served by the event loop of whoever waits (the client's own loop, or the
// test's while another process talks to it).
#include <QHash>
#include <QList>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// One request as the test server saw it.
struct TlsTestRequest
{
    QByteArray method;
    QByteArray target;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QString peerSubject; // the client certificate's common name, if one was sent
};

class TlsTestServer : public QTcpServer
{
public:
    using Handler = std::function<QByteArray(const TlsTestRequest &)>;

    TlsTestServer(const QString &certificate, const QString &key, Handler handler);
    ~TlsTestServer() override;

    // Asks every client for a certificate issued by (or being) the one in the file.
    void requireClientCertificate(const QString &authority);

    // Sends only the first bytes of every answer, then closes the connection (0: the request is
    // read and the connection dropped without an answer; -1: whole answers again).
    void cutAnswersAfter(qsizetype bytes) { cutAfter_ = bytes; }

    // Sends every answer in pieces of the given size, one each interval (0 bytes: at once).
    void trickleAnswers(qsizetype bytes, int intervalMs)
    {
        trickleBytes_ = bytes;
        trickleMs_ = intervalMs;
    }

    // After each whole answer the TLS session is closed at once, the TCP connection only after
    // the given time (0: together), as a server does that lingers on its socket.
    void holdConnectionsAfterClose(int ms) { holdMs_ = ms; }

    // Ends every connection as a cut one looks: the TCP connection closes without TLS's
    // close_notify (false: the TLS session is closed first, as a server does that ends it cleanly).
    void endWithoutCloseNotify(bool on) { withoutCloseNotify_ = on; }

    QList<TlsTestRequest> requests;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void serve(QSslSocket *socket);
    // Ends the connection once what was written has gone out.
    void end(QSslSocket *socket);

    Handler handler_;
    QSslConfiguration ssl_;
    QHash<QSslSocket *, QByteArray> buffers_;
    qsizetype cutAfter_ = -1;
    qsizetype trickleBytes_ = 0;
    int trickleMs_ = 0;
    int holdMs_ = 0;
    bool withoutCloseNotify_ = false;
    QList<int> held_; // duplicates of the sockets held open
};
