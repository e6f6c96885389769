#include "globals/CurlTransfer.h"

#include <QEventLoop>
#include <QIODevice>
#include <QSocketNotifier>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <mutex>
#include <new>

namespace {

// What waits of the body before the transfer pauses: a big answer never piles up in memory.
constexpr qsizetype kHeldBody = 1024 * 1024;

CURL *easyOf(void *handle)
{
    return static_cast<CURL *>(handle);
}

CURLM *multiOf(void *handle)
{
    return static_cast<CURLM *>(handle);
}

// The slot of a TLS context that names its transfer.
int transferSlot()
{
    static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return slot;
}

// The proxy libcurl would not take for an https request: the one of http_proxy, used by the
// system's other clients when no proxy is named for https (libcurl goes direct then). no_proxy
// still holds for it. Empty: libcurl's own choice.
QByteArray fallbackHttpsProxy()
{
    for (const char *name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return QByteArray();
    return qgetenv("http_proxy");
}

} // namespace

// libcurl's callbacks, with the transfer as their data.
struct CurlCallbacks
{
    static size_t onWrite(char *data, size_t size, size_t count, void *self);
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onRead(char *data, size_t size, size_t count, void *self);
    static int onSeek(void *self, curl_off_t offset, int origin);
    static CURLcode onSslContext(CURL *curl, void *context, void *self);
    static void onTlsInfo(const SSL *ssl, int where, int value);
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *socketData);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
};

CurlTransfer::CurlTransfer(const CurlRequest &request) : request_(request)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    easy_ = curl_easy_init();
    multi_ = curl_multi_init();
    if (!easy_ || !multi_) {
        curl_easy_cleanup(easyOf(easy_));
        curl_multi_cleanup(multiOf(multi_));
        throw std::bad_alloc();
    }
    curlTimer_.setSingleShot(true);
    QObject::connect(&curlTimer_, &QTimer::timeout, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    curl_multi_setopt(multiOf(multi_), CURLMOPT_SOCKETFUNCTION, &CurlCallbacks::onSocket);
    curl_multi_setopt(multiOf(multi_), CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multiOf(multi_), CURLMOPT_TIMERFUNCTION, &CurlCallbacks::onTimer);
    curl_multi_setopt(multiOf(multi_), CURLMOPT_TIMERDATA, this);

    CURL *easy = easyOf(easy_);
    curl_easy_setopt(easy, CURLOPT_URL, request_.url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, request_.userAgent.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlCallbacks::onWrite);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlCallbacks::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);

    curl_slist *list = nullptr;
    for (const QByteArray &line : std::as_const(request_.headers))
        list = curl_slist_append(list, line.constData());
    // No "100-continue" round: not every server answers it, and the body would wait for it.
    list = curl_slist_append(list, "Expect:");
    headerList_ = list;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

    if (const QByteArray proxy = fallbackHttpsProxy(); !proxy.isEmpty())
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
    // The chamber network's authorities join the system's, which libcurl loads into the same store
    // after this callback; a store cached from another transfer would replace them. The callback
    // also watches for the server's close_notify.
    if (!request_.authoritiesPem.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &CurlCallbacks::onSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
    if (!request_.clientCertificatePem.isEmpty()) {
        curl_blob certificate{request_.clientCertificatePem.data(), size_t(request_.clientCertificatePem.size()),
                              CURL_BLOB_COPY};
        curl_blob key{request_.clientKeyPem.data(), size_t(request_.clientKeyPem.size()), CURL_BLOB_COPY};
        curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &certificate);
        curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
        curl_easy_setopt(easy, CURLOPT_SSLKEY_BLOB, &key);
        curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
    }
    if (!request_.userName.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request_.userName.constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request_.password.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    }

    const qint64 size = request_.body ? request_.body->size() : 0;
    if (request_.verb == "GET" && size == 0) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        if (request_.body)
            request_.body->seek(0);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(size));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &CurlCallbacks::onRead);
        curl_easy_setopt(easy, CURLOPT_READDATA, this);
        curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &CurlCallbacks::onSeek);
        curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
        if (request_.verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.verb.constData());
    }
    curl_multi_add_handle(multiOf(multi_), easy);
    clock_.start();
}

CurlTransfer::~CurlTransfer()
{
    curl_multi_remove_handle(multiOf(multi_), easyOf(easy_));
    curl_easy_cleanup(easyOf(easy_));
    curl_multi_cleanup(multiOf(multi_));
    curl_slist_free_all(static_cast<curl_slist *>(headerList_));
    sockets_.clear();
}

qint64 CurlTransfer::allowedMs() const
{
    const qint64 rate = qMax<qint64>(1, request_.limits.minBytesPerSecond);
    return request_.limits.totalMs + bytesMoved_ * 1000 / rate;
}

void CurlTransfer::run(const std::function<bool()> &until)
{
    if (finished_ || until())
        return;
    // Silence counts while we wait: not the time the caller spent between two runs.
    lastActivityMs_ = qMax(lastActivityMs_, clock_.elapsed());
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    // The allowance grows with the bytes moved: when the timer fires early, it is set again.
    const auto watchLimits = [&] {
        const qint64 now = clock_.elapsed();
        const qint64 left = qMin(lastActivityMs_ + request_.limits.silenceMs, allowedMs()) - now;
        if (left > 0) {
            limit.start(int(qMin<qint64>(left, 24 * 3600 * 1000)));
            return;
        }
        timedOut_ = true;
        abort();
        loop.quit();
    };
    QObject::connect(&limit, &QTimer::timeout, &loop, watchLimits);
    watchLimits();
    if (finished_)
        return;
    loop_ = &loop;
    until_ = until;
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    loop_ = nullptr;
    until_ = nullptr;
}

void CurlTransfer::act(int socket, int events)
{
    if (finished_)
        return;
    int running = 0;
    curl_multi_socket_action(multiOf(multi_), curl_socket_t(socket), events, &running);
    collectResult();
    // A paused transfer waits for its body to be taken.
    if (loop_ && (finished_ || paused_ || (until_ && until_())))
        loop_->quit();
}

void CurlTransfer::watch(int socket, int what)
{
    Watched &watched = sockets_[socket];
    const auto want = [this, socket](std::unique_ptr<QSocketNotifier> &notifier, QSocketNotifier::Type type,
                                     bool on) {
        if (!notifier && on) {
            notifier = std::make_unique<QSocketNotifier>(qintptr(socket), type);
            const int events = type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
            QObject::connect(notifier.get(), &QSocketNotifier::activated,
                             [this, socket, events] { act(socket, events); });
        }
        // Never deleted here: libcurl may tell us while one of them is being handled.
        if (notifier)
            notifier->setEnabled(on);
    };
    want(watched.read, QSocketNotifier::Read, what == CURL_POLL_IN || what == CURL_POLL_INOUT);
    want(watched.write, QSocketNotifier::Write, what == CURL_POLL_OUT || what == CURL_POLL_INOUT);
}

void CurlTransfer::collectResult()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multiOf(multi_), &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        finished_ = true;
        result_ = int(message->data.result);
        errorText_ = QString::fromLocal8Bit(errorBuffer_[0] ? errorBuffer_ : curl_easy_strerror(message->data.result));
        curl_easy_getinfo(easyOf(easy_), CURLINFO_SSL_VERIFYRESULT, &verifyResult_);
        // A connection that closed inside the headers is no answer, whatever libcurl makes of it.
        if (result_ == CURLE_OK && !headersEnded_)
            result_ = CURLE_PARTIAL_FILE;
        // An answer that only the close ends is whole only when the server closed TLS itself: a
        // connection cut on its way looks the same to libcurl.
        if (result_ == CURLE_OK && endedByTheClose() && !closeNotifyReceived_) {
            result_ = CURLE_PARTIAL_FILE;
            errorText_ = QStringLiteral("connection closed without TLS close_notify");
        }
        if (result_ == CURLE_OK)
            answered_ = true;
    }
}

bool CurlTransfer::endedByTheClose() const
{
    // These answers have no body at all.
    if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304 || request_.verb == "HEAD")
        return false;
    return header("content-length").isNull() && !header("transfer-encoding").toLower().contains("chunked");
}

void CurlTransfer::abort()
{
    if (finished_)
        return;
    curl_multi_remove_handle(multiOf(multi_), easyOf(easy_));
    curlTimer_.stop();
    finished_ = true;
    result_ = CURLE_ABORTED_BY_CALLBACK;
}

QByteArray CurlTransfer::header(const QByteArray &name) const
{
    const QByteArray key = name.toLower();
    for (qsizetype i = headers_.size() - 1; i >= 0; --i)
        if (headers_[i].first == key)
            return headers_[i].second;
    return QByteArray();
}

QByteArray CurlTransfer::take(qint64 max)
{
    const QByteArray piece = body_.mid(bodyOffset_, max);
    bodyOffset_ += piece.size();
    if (bodyOffset_ == body_.size()) {
        body_.clear();
        bodyOffset_ = 0;
    }
    if (paused_ && body_.size() - bodyOffset_ < kHeldBody) {
        if (bodyOffset_ > 0) {
            body_.remove(0, bodyOffset_);
            bodyOffset_ = 0;
        }
        paused_ = false;
        lastActivityMs_ = clock_.elapsed();
        // libcurl hands on what it held back at once, and asks its timer to go on.
        if (!finished_)
            curl_easy_pause(easyOf(easy_), CURLPAUSE_CONT);
    }
    return piece;
}

size_t CurlCallbacks::onWrite(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    if (transfer->body_.size() - transfer->bodyOffset_ >= kHeldBody) {
        transfer->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const size_t length = size * count;
    transfer->body_.append(data, qsizetype(length));
    transfer->answered_ = true;
    transfer->bytesMoved_ += qint64(length);
    transfer->lastActivityMs_ = transfer->clock_.elapsed();
    return length;
}

size_t CurlCallbacks::onHeader(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    const size_t length = size * count;
    transfer->bytesMoved_ += qint64(length);
    transfer->lastActivityMs_ = transfer->clock_.elapsed();
    const QByteArray line = QByteArray(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer->status_ = line.split(' ').value(1).toInt();
        transfer->headers_.clear();
        transfer->headersEnded_ = false;
    } else if (line.isEmpty()) {
        // An interim answer is not the answer; neither is the first refusal of a server asking for
        // the credentials we have: libcurl asks again with them.
        const bool askedAgain = transfer->status_ == 401 && !transfer->request_.userName.isEmpty()
                                && !transfer->credentialsAsked_ && !transfer->header("www-authenticate").isNull();
        if (transfer->status_ >= 200)
            transfer->headersEnded_ = true;
        if (askedAgain)
            transfer->credentialsAsked_ = true;
        else if (transfer->status_ >= 200)
            transfer->answered_ = true;
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        transfer->headers_.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return length;
}

size_t CurlCallbacks::onRead(char *data, size_t size, size_t count, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    if (!transfer->request_.body)
        return 0;
    qint64 read = -1;
    try {
        read = transfer->request_.body->read(data, qint64(size * count));
    } catch (...) {
        // No exception may cross libcurl.
    }
    if (read < 0)
        return CURL_READFUNC_ABORT;
    transfer->bytesMoved_ += read;
    transfer->lastActivityMs_ = transfer->clock_.elapsed();
    return size_t(read);
}

int CurlCallbacks::onSeek(void *self, curl_off_t offset, int origin)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    // The body goes again only with the credentials a server asked for: a request that failed
    // on its way is never sent a second time by itself.
    if (origin != SEEK_SET || offset != 0 || transfer->request_.userName.isEmpty() || !transfer->request_.body)
        return CURL_SEEKFUNC_CANTSEEK;
    return transfer->request_.body->seek(0) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

CURLcode CurlCallbacks::onSslContext(CURL *, void *context, void *self)
{
    auto *transfer = static_cast<CurlTransfer *>(self);
    auto *tls = static_cast<SSL_CTX *>(context);
    if (!SSL_CTX_set_ex_data(tls, transferSlot(), transfer))
        return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_info_callback(tls, &CurlCallbacks::onTlsInfo);
    const QByteArray &pem = transfer->request_.authoritiesPem;
    if (pem.isEmpty())
        return CURLE_OK;
    X509_STORE *store = SSL_CTX_get_cert_store(tls);
    BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio)
        return CURLE_OUT_OF_MEMORY;
    while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, certificate);
        X509_free(certificate);
    }
    BIO_free(bio);
    ERR_clear_error(); // the end of the text, or a certificate that was there already
    return CURLE_OK;
}

void CurlCallbacks::onTlsInfo(const SSL *ssl, int where, int value)
{
    // An alert read from the server: its level in the high byte, its description in the low one.
    if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xff) != SSL_AD_CLOSE_NOTIFY)
        return;
    if (auto *transfer = static_cast<CurlTransfer *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferSlot())))
        transfer->closeNotifyReceived_ = true;
}

int CurlCallbacks::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    static_cast<CurlTransfer *>(self)->watch(int(socket), what);
    return 0;
}

int CurlCallbacks::onTimer(CURLM *, long timeoutMs, void *self)
{
    QTimer &timer = static_cast<CurlTransfer *>(self)->curlTimer_;
    if (timeoutMs < 0)
        timer.stop();
    else
        timer.start(int(qMin(timeoutMs, long(24 * 3600 * 1000))));
    return 0;
}
