#pragma once
// One HTTP exchange over libcurl, driven by the caller's thread's event loop (a QCoreApplication
// must exist): run it until the answer's headers are in, then take the body piece by piece; at most a fixed amount of the body
// waits in memory (the transfer pauses until it is taken). Redirects are not followed and a
// request is never sent again by itself: its caller decides. The time limits are the caller's
// (THttpsTimeLimits): past one the transfer is given up and reports timedOut(). An answer
// without a length or chunks is whole only when the server ended TLS with its close_notify;
// otherwise it ends with CURLE_PARTIAL_FILE. When no proxy is named for https, the one of
// http_proxy is used (no_proxy still holds).
#include "globals/HttpsClient.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class QEventLoop;
class QIODevice;
class QSocketNotifier;

struct CurlRequest
{
    QByteArray url;
    QByteArray verb;
    QList<QByteArray> headers; // "Name: value"
    QByteArray userAgent;
    QIODevice *body = nullptr; // sent from its start when not null; outlives the transfer
    QByteArray userName;       // empty: no credentials
    QByteArray password;
    QByteArray authoritiesPem;        // trusted besides the system's
    QByteArray clientCertificatePem;  // with its chain; empty: none offered
    QByteArray clientKeyPem;
    THttpsTimeLimits limits;
};

class CurlTransfer
{
public:
    // Starts the request; nothing goes out before run().
    explicit CurlTransfer(const CurlRequest &request);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer &) = delete;
    CurlTransfer &operator=(const CurlTransfer &) = delete;

    // Runs until until() holds, the transfer ended or a time limit passed.
    void run(const std::function<bool()> &until);
    // Runs until the headers of the answer are in (or it ended).
    void runUntilAnswered() { run([this] { return answered_; }); }
    // Stops the transfer; the result stays as it was.
    void abort();

    // The final answer's status line and headers came.
    bool answered() const { return answered_; }
    bool finished() const { return finished_; }
    // libcurl's result once finished (CURLcode); 0: the whole answer came.
    int result() const { return result_; }
    // Given up at a time limit.
    bool timedOut() const { return timedOut_; }
    QString errorText() const { return errorText_; }
    // The verification result of the server's certificate (an X509_V_ERR number).
    long verifyResult() const { return verifyResult_; }

    int status() const { return status_; }
    // The value of the answer's header; null when absent.
    QByteArray header(const QByteArray &name) const;

    // Up to max bytes of the body that came and were not taken yet.
    QByteArray take(qint64 max);
    bool bodyWaiting() const { return bodyOffset_ < body_.size(); }

private:
    friend struct CurlCallbacks;
    // The sockets libcurl wants watched, each with its notifiers for reading and writing.
    struct Watched
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };
    void watch(int socket, int what);
    // Lets libcurl act on the socket (or on its timer), then ends the waiting run when it is done.
    void act(int socket, int events);
    void collectResult();
    // The answer has a body that only the end of the connection ends (no length, not chunked).
    bool endedByTheClose() const;
    qint64 allowedMs() const;

    void *multi_ = nullptr;
    void *easy_ = nullptr;
    void *headerList_ = nullptr;
    std::map<int, Watched> sockets_;
    QTimer curlTimer_; // libcurl's own timeouts
    QEventLoop *loop_ = nullptr;       // the run waiting, if any
    std::function<bool()> until_;
    char errorBuffer_[256] = {};
    CurlRequest request_;

    bool answered_ = false;
    bool finished_ = false;
    bool timedOut_ = false;
    bool paused_ = false;
    int result_ = 0;
    QString errorText_;
    long verifyResult_ = 0;
    int status_ = 0;
    bool credentialsAsked_ = false;
    bool headersEnded_ = false; // the blank line after a final answer's headers came
    bool closeNotifyReceived_ = false; // the server ended the TLS session itself
    QList<QPair<QByteArray, QByteArray>> headers_; // names in lower case
    QByteArray body_;
    qsizetype bodyOffset_ = 0;

    QElapsedTimer clock_;     // since the request started
    qint64 lastActivityMs_ = 0;
    qint64 bytesMoved_ = 0;
};
