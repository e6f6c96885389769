/*
 * Sends one HTTPS request at a time through Qt's asynchronous network classes but lets the caller
 * treat it as blocking, and reports failures as WinINet error numbers in lastError_.
 * ConnectToHttpsServer comes first and only builds request_; SendHttpsRequest then adds a client
 * certificate if one is found, starts the reply and waits for the final headers; the ReadResponse
 * methods pull the body through readAll. Both waiting stages go through waitFor, which runs a
 * local event loop under a deadline that grows with the traffic. Flags such as gaveUp_ and
 * redirectRefused_ record why the code itself ended a reply, and failureNumber looks at them
 * before asking Qt. Close drops everything that belongs to the request, so a new one starts again
 * with ConnectToHttpsServer.
 */
#include "globals/qvMsInternet.h"

#include "platform/InstallationSettings.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrl>

#include <QMutex>

#include <cstring>
#include <limits>

namespace {

// The most that readAll hands to its sink at once, and so the largest count a size-portion event
// reports. With 70000 bytes waiting, the pieces are 32768, 32768 and 4464.
constexpr qint64 kPieceSize = 32768;
// What Qt keeps of an answer that has not been read yet: a big answer never piles up in memory.
constexpr qint64 kReadBufferSize = 1024 * 1024;

// Guards defaultLimits, which is copied as a whole under the lock, so a connection made in another
// thread cannot pick up half-changed limits.
QMutex defaultLimitsMutex;
THttpsTimeLimits defaultLimits;

// Indexed by certStoreKind_. SetCertStoreKind keeps that within 0 to 3, so its bound has to change
// together with the number of names here.
const char *const kStoreNames[] = {"MY", "CA", "ROOT", "SPC"};

// The system's proxy settings (on Linux the *_proxy and no_proxy variables), per request.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        return systemProxyForQuery(query);
    }
};

// Errors Qt makes from an HTTP status: the request was answered.
bool isStatusError(QNetworkReply::NetworkError error)
{
    // Being in this list is not proof of an answer: Qt also reports ContentReSendError when a body
    // cannot be rewound. That is why transportFailed asks for a received status code as well.
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

quint32 certificateErrorNumber(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::InvalidCaCertificate:
    case QSslError::CertificateUntrusted:
    case QSslError::CertificateRejected:
        return ERROR_INTERNET_INVALID_CA;
    case QSslError::CertificateNotYetValid:
    case QSslError::CertificateExpired:
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case QSslError::HostNameMismatch:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case QSslError::CertificateRevoked:
        return ERROR_INTERNET_SEC_CERT_REVOKED;
    case QSslError::OcspNoResponseFound:
    case QSslError::OcspMalformedRequest:
    case QSslError::OcspMalformedResponse:
    case QSslError::OcspInternalError:
    case QSslError::OcspTryLater:
    case QSslError::OcspSigRequred:
    case QSslError::OcspUnauthorized:
    case QSslError::OcspResponseCannotBeTrusted:
    case QSslError::OcspResponseCertIdUnknown:
    case QSslError::OcspResponseExpired:
    case QSslError::OcspStatusUnknown:
        return ERROR_INTERNET_SEC_CERT_NO_REV;
    default:
        return ERROR_INTERNET_SEC_INVALID_CERT;
    }
}

// TLS alerts are only told in the failure's text (OpenSSL's reason strings).
bool textHasAny(const QString &text, std::initializer_list<const char *> parts)
{
    // A part may stand anywhere in the text, so "alert handshake failure" also matches "sslv3
    // alert handshake failure".
    for (const char *part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

quint32 secureChannelNumber(const QList<QSslError> &sslErrors, const QString &text, bool clientCertificateOffered)
{
    // Errors found while checking the server's certificate come before the text, and the first one
    // decides: a certificate that is both expired and issued for another host gets the number of
    // whichever Qt listed first.
    if (!sslErrors.isEmpty())
        return certificateErrorNumber(sslErrors.first());
    // The server wants a certificate from us, or refuses the one it got.
    if (textHasAny(text, {"alert certificate required", "alert bad certificate", "alert unknown ca",
                          "alert certificate unknown", "alert unsupported certificate",
                          "alert certificate expired", "alert certificate revoked"}))
        return ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
    // Before TLS 1.3 a server that demands a certificate ends the handshake with this alert.
    if (!clientCertificateOffered && textHasAny(text, {"alert handshake failure"}))
        return ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED;
    return ERROR_INTERNET_SECURITY_CHANNEL_ERROR;
}

} // namespace

// The request body as Qt's HTTP layer reads it, from the caller's data or body device. When a
// connection drops before the answer, Qt sends the request again by itself, rewinding the body
// first: this body refuses that rewind, so the dropped request fails instead of reaching the server
// twice. Where we want it sent again (credentials the server asked for, a redirect we follow) the
// body may be rewound until it has been read once more.
class THttpsConnection::OnceSentBody : public QIODevice
{
public:
    // The source is borrowed and has to outlive this object. It is rewound because an earlier send
    // may have read it to the end, and opened unbuffered so that this device's position and the
    // source's move together.
    explicit OnceSentBody(QIODevice &source) : source_(source)
    {
        source_.seek(0);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A random-access body of known size lets Qt announce its length and read it as it sends; a
    // sequential one would first be collected in memory.
    bool isSequential() const override { return false; }
    qint64 size() const override { return source_.size(); }
    // Qt rewinds only to send again. Refused unless allowed: an empty body is never read, so
    // having been read cannot be the test. The source is read in order: no other position.
    bool seek(qint64 position) override
    {
        // The permission is tested first, so a refusal moves neither device. It applies even when
        // nothing has been read and the position is already 0.
        if (position == 0)
            return rewindable_ && source_.seek(0) && QIODevice::seek(0);
        // Only a seek to the current place succeeds: at position 500, seek(500) is accepted and
        // seek(200) is refused.
        return position == pos() && QIODevice::seek(position);
    }
    void allowRewind() { rewindable_ = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = source_.read(data, maxSize);
        // The first bytes read use up the permission, so each allowRewind covers one repeat.
        // Reaching the end (0) or a read error (-1) leaves it as it was.
        if (count > 0)
            rewindable_ = false;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QIODevice &source_;
    bool rewindable_ = false;
};

namespace {

// The comparison is exact, and any other name, an empty one included, is taken as RSA. attach
// checks afterwards whether the key could be loaded that way.
QSsl::KeyAlgorithm keyAlgorithm(const QByteArray &name)
{
    if (name == "EC")
        return QSsl::Ec;
    if (name == "DSA")
        return QSsl::Dsa;
    return QSsl::Rsa;
}

} // namespace

// The text is needed because a TLS alert from the server leaves no entry in sslErrors. The result
// is 0 only for NoError.
quint32 InternetErrorNumber(QNetworkReply::NetworkError error, const QList<QSslError> &sslErrors,
                            const QString &text, bool clientCertificateOffered)
{
    switch (error) {
    case QNetworkReply::NoError:
        return 0;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    // A connection that dropped before the answer, which Qt would have sent again.
    case QNetworkReply::ContentReSendError:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ProxyNotFoundError:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    // The only thing that cancels a request on its own is the inactivity limit.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::ProxyTimeoutError:
        return ERROR_INTERNET_TIMEOUT;
    case QNetworkReply::SslHandshakeFailedError:
        return secureChannelNumber(sslErrors, text, clientCertificateOffered);
    case QNetworkReply::TooManyRedirectsError:
        return ERROR_HTTP_REDIRECT_FAILED;
    case QNetworkReply::InsecureRedirectError:
        return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
    case QNetworkReply::ProtocolUnknownError:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case QNetworkReply::ProtocolFailure:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    // HTTP status errors such as "not found" would end here as an aborted connection, so callers
    // have to sort out answered requests first, as transportFailed does.
    default:
        // Qt reports TLS failures after the handshake (a TLS 1.3 alert) as unknown.
        if (!sslErrors.isEmpty() || textHasAny(text, {"SSL", "TLS"}))
            return secureChannelNumber(sslErrors, text, clientCertificateOffered);
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// The default limits are copied here, so a later SetDefaultTimeLimits affects only connections
// constructed after it.
THttpsConnection::THttpsConnection()
    : timeLimits_(DefaultTimeLimits()), multipartBody_(std::make_unique<TMultiPartFormDataStream>())
{
}

void THttpsConnection::SetDefaultTimeLimits(const THttpsTimeLimits &limits)
{
    QMutexLocker lock(&defaultLimitsMutex);
    defaultLimits = limits;
}

THttpsTimeLimits THttpsConnection::DefaultTimeLimits()
{
    QMutexLocker lock(&defaultLimitsMutex);
    return defaultLimits;
}

// The last of SetRequestData and SetRequestBody wins. The device must be dropped here because
// SendHttpsRequest prefers requestBody_, which after a first send also holds the buffer made from
// the old data. The sending body refers to that device, so change it only while no request is
// running.
void THttpsConnection::SetRequestData(const QByteArray &data)
{
    requestData_ = data;
    requestBody_.reset();
}

// Takes ownership. The device must already be open for reading and able to seek, since nothing
// here opens it and sending starts with a seek to 0. A null body leads to an empty request body.
void THttpsConnection::SetRequestBody(std::unique_ptr<QIODevice> body)
{
    requestData_.clear();
    requestBody_ = std::move(body);
}

THttpsConnection::~THttpsConnection()
{
    Close();
}

// Takes a bare host: "example.com:8443" is refused, because port and path are kept in fields of
// their own. The old name stays when this throws. An empty name passes here and is refused by
// ConnectToHttpsServer.
void THttpsConnection::SetServerName(const QString &name)
{
    for (const QChar symbol : {QLatin1Char('/'), QLatin1Char(':')})
        if (name.contains(symbol))
            throw EqvHttpsException(QStringLiteral("[Set ServerName]: found symbol \"%1\"").arg(symbol));
    serverName_ = name;
}

void THttpsConnection::SetCertStoreKind(quint8 kind)
{
    if (kind > 3)
        throw platform::ERangeError(QStringLiteral("Range check error"));
    certStoreKind_ = kind;
}

// No network traffic happens here. After a false result request_ is null, so a following send
// reports an incorrect handle state.
bool THttpsConnection::ConnectToHttpsServer(const QString &verb)
{
    // This also drops a certificate attached earlier, so AttachClientCertificate has to be called
    // after this method, not before.
    Close();
    lastError_ = 0;
    if (port_ < 0 || port_ > 65535)
        throw platform::ERangeError(QStringLiteral("Range check error"));
    // Plain HTTP is never spoken.
    if (!(requestFlags_ & INTERNET_FLAG_SECURE)) {
        lastError_ = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
        return false;
    }

    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(serverName_);
    url.setPort(port_ == 0 ? 443 : port_);
    // The path is split at the first question mark, because setPath would encode it as part of the
    // path. "api/v1?x=1?y" gives the path "/api/v1" and the query "x=1?y".
    const qsizetype query = objectPath_.indexOf(QLatin1Char('?'));
    QString path = query < 0 ? objectPath_ : objectPath_.left(query);
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    url.setPath(path, QUrl::TolerantMode);
    if (query >= 0)
        url.setQuery(objectPath_.mid(query + 1), QUrl::TolerantMode);
    if (serverName_.isEmpty() || !url.isValid()) {
        lastError_ = ERROR_INTERNET_INVALID_URL;
        return false;
    }

    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile =
        QSettings(platform::installationSettingsPath(), QSettings::IniFormat).value(kHttpsCaFileSetting).toString().trimmed();
    // A relative name is resolved against the data folder and an absolute one is used as it is.
    // The file's authorities are added to the default ones. If the setting is there but the file
    // is missing or holds no certificate, the connection is refused instead of going on with the
    // defaults alone.
    if (!caFile.isEmpty()) {
        const QString caPath = QDir(platform::dataFolder()).absoluteFilePath(caFile);
        if (!QFileInfo(caPath).isFile()) {
            lastError_ = platform::kErrorFileNotFound;
            return false;
        }
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caPath, QSsl::Pem);
        if (authorities.isEmpty()) {
            lastError_ = ERROR_INTERNET_SEC_INVALID_CERT;
            return false;
        }
        ssl.addCaCertificates(authorities);
    }

    auto request = std::make_unique<QNetworkRequest>(url);
    // Splitting at the line feed is enough, as trimming removes the carriage return: "X-Id: 7\r"
    // becomes "X-Id" and "7". Only the first colon separates, so values may contain colons. Lines
    // with no colon or no name are skipped, and a repeated name keeps its last value.
    for (const QByteArray &line : headers_.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon > 0 && !name.isEmpty())
            request->setRawHeader(name, line.mid(colon + 1).trimmed());
    }
    // Set after the loop, so userAgent_ takes the place of a User-Agent line in headers_.
    request->setHeader(QNetworkRequest::UserAgentHeader, userAgent_);
    // The answer's bytes as the server sends them, and its length as announced.
    if (!request->hasRawHeader("Accept-Encoding"))
        request->setRawHeader("Accept-Encoding", "identity");
    request->setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request->setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request->setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // With this policy Qt stops at each redirect until redirectAllowed is emitted, which
    // SendHttpsRequest does only for https targets.
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // This limits silence, not the whole duration, which waitFor watches. When it runs out Qt
    // cancels the request, and InternetErrorNumber turns that into a timeout.
    request->setTransferTimeout(timeLimits_.silenceMs);
    request->setSslConfiguration(ssl);

    // Stored only once every check has passed: a non-null request_ is what attach and
    // SendHttpsRequest take as "ready to send".
    request_ = std::move(request);
    verb_ = verb.isEmpty() ? QByteArray("GET") : verb.toLatin1();
    return true;
}

// Finds the client certificate and puts it with its key into the request's TLS settings. On
// failure the request stays usable without a certificate and lastError_ says why; the callers
// decide whether that matters.
bool THttpsConnection::attach()
{
    if (!request_) {
        lastError_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return false;
    }
    store_ = std::make_unique<platform::CertificateStore>(QString::fromLatin1(kStoreNames[certStoreKind_]));
    certificate_ = FindClientCertificate();
    if (!certificate_)
        return false;
    const QSslKey key(certificate_->privateKey, keyAlgorithm(certificate_->keyAlgorithm), QSsl::Pem,
                      QSsl::PrivateKey);
    const QSslCertificate certificate(certificate_->certificate, QSsl::Der);
    // certificate_ must be emptied here: while it holds a value, SendHttpsRequest does not search
    // again and failureNumber counts a certificate as offered.
    if (key.isNull() || certificate.isNull()) {
        certificate_.reset();
        lastError_ = ERROR_INTERNET_SEC_INVALID_CERT;
        return false;
    }
    // Our own certificate has to come first, with its issuers after it, because the private key
    // belongs to the first entry.
    QList<QSslCertificate> chain{certificate};
    for (const QByteArray &der : certificate_->chain)
        chain << QSslCertificate(der, QSsl::Der);
    // sslConfiguration returns a copy, so the changes count only after it is set on the request
    // again. Starting from that copy keeps the added authorities and the peer check.
    QSslConfiguration ssl = request_->sslConfiguration();
    ssl.setLocalCertificateChain(chain);
    ssl.setPrivateKey(key);
    request_->setSslConfiguration(ssl);
    lastError_ = 0;
    return true;
}

// Here a missing certificate is final: the prepared request is closed. SendHttpsRequest calls
// attach directly and carries on without one.
bool THttpsConnection::AttachClientCertificate()
{
    if (attach())
        return true;
    const quint32 error = lastError_;
    Close();
    lastError_ = error;
    return false;
}

// Depends on the store that attach opens. Without a store it returns nothing and leaves lastError_
// unchanged.
std::optional<platform::StoredCertificate> THttpsConnection::FindClientCertificate()
{
    if (!store_)
        return std::nullopt;
    auto found = store_->findBySubject(certSubject_);
    lastError_ = store_->lastError();
    return found;
}

// True means that the final status and headers have arrived; the body may still be on its way. A
// 404 or 500 also gives true, so callers must look at the status code too.
bool THttpsConnection::SendHttpsRequest()
{
    if (!request_) {
        lastError_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return false;
    }
    // TLS sends the certificate only to a server that asks for one: offer it whenever the store
    // has it, and remember why not when it has none.
    certificateSearchError_ = 0;
    // A certificate attached beforehand is kept. A failed search does not stop the send; its error
    // matters only if the server turns out to demand a certificate.
    if (!certificate_ && !attach())
        certificateSearchError_ = lastError_;

    // A fresh manager per send: Qt keeps connections per manager, made with the TLS settings
    // of the first request on them.
    if (reply_) {
        // Disconnecting comes first because abort emits signals at once, and the old handlers
        // would write into this object's state. The reply is deleted before its manager and its
        // body are replaced, since it depends on both.
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
        delete reply_;
        reply_ = nullptr;
    }
    manager_ = std::make_unique<QNetworkAccessManager>();
    // The manager takes ownership of the factory.
    manager_->setProxyFactory(new SystemProxyFactory);
    // Each send starts with clean flags: a gaveUp_ left from the previous one would make
    // transportFailed report a failure at once.
    sslErrors_.clear();
    answered_ = false;
    gaveUp_ = 0;
    sentBytes_ = 0;
    receivedBytes_ = 0;
    // Started once per send and not restarted for reading, so one allowance covers both the
    // sending and the fetching of the body.
    clock_.start();
    authenticationTried_ = false;
    redirectRefused_ = false;
    statusCode_ = 0;
    QObject::connect(manager_.get(), &QNetworkAccessManager::authenticationRequired,
                     [this](QNetworkReply *, QAuthenticator *authenticator) {
                         // Given once; a second challenge means they were refused.
                         if (userName_.isEmpty() || authenticationTried_)
                             return;
                         authenticationTried_ = true;
                         if (body_)
                             body_->allowRewind();
                         authenticator->setUser(userName_);
                         authenticator->setPassword(password_);
                     });

    // The buffer stays in requestBody_, so a second send uses it again, and the OnceSentBody made
    // below rewinds it.
    if (!requestBody_) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(requestData_);
        buffer->open(QIODevice::ReadOnly);
        requestBody_ = std::move(buffer);
    }
    body_ = std::make_unique<OnceSentBody>(*requestBody_);
    reply_ = manager_->sendCustomRequest(*request_, verb_, body_.get());
    QNetworkReply *reply = reply_;
    reply->setReadBufferSize(kReadBufferSize);
    // The two progress counters feed allowedMs, which extends the deadline.
    QObject::connect(reply, &QNetworkReply::uploadProgress, [this](qint64 sent, qint64) { sentBytes_ = sent; });
    QObject::connect(reply, &QNetworkReply::downloadProgress,
                     [this](qint64 received, qint64) { receivedBytes_ = received; });
    // The errors are only noted for failureNumber. As ignoreSslErrors is not called, Qt still ends
    // the handshake.
    QObject::connect(reply, &QNetworkReply::sslErrors, [this](const QList<QSslError> &errors) { sslErrors_ = errors; });
    QObject::connect(reply, &QNetworkReply::redirected, [this, reply](const QUrl &target) {
        if (target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
            if (body_)
                body_->allowRewind();
            emit reply->redirectAllowed();
        } else {
            // The flag is set before abort, which would otherwise look like a plain cancellation
            // and be reported as a timeout.
            redirectRefused_ = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [this, reply] {
        // A redirect that is being followed is not the answer yet.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A 302 with a Location header is passed over, while a 302 without one, or a 304, is the
        // final answer.
        const bool followed = (status == 301 || status == 302 || status == 303 || status == 305 || status == 307
                               || status == 308)
                              && reply->hasRawHeader("Location");
        if (status > 0 && !followed)
            answered_ = true;
    });

    // The wait ends with an answer or with a finished reply and does not say which, hence the
    // tests that follow. A failure after the headers, while the body is still coming, is left to
    // readAll.
    waitFor([this] { return answered_; });
    statusCode_ = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply_->isFinished() && transportFailed()) {
        lastError_ = failureNumber();
        // A server that demands a certificate the store does not have: the request is gone.
        if (lastError_ == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED && certificateSearchError_ != 0) {
            // Copied first because Close sets certificateSearchError_ to 0. The caller then learns
            // why the store had no certificate instead of just that one was needed.
            const quint32 error = certificateSearchError_;
            Close();
            lastError_ = error;
        }
        return false;
    }
    lastError_ = 0;
    return true;
}

// Blocks until done() holds or the reply finishes, a timeout included. It returns nothing, so
// callers must check the state themselves.
void THttpsConnection::waitFor(const std::function<bool()> &done)
{
    if (!reply_ || reply_->isFinished() || done())
        return;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // The allowance grows with the bytes moved: when the timer fires early, it is set again.
    const auto watch = [&] {
        // Worked out afresh each time the timer fires: if data has moved meanwhile, some time is
        // left and the timer restarts with it. The cap of 24 hours, 86400000 ms, keeps the value
        // within int.
        const qint64 left = allowedMs() - clock_.elapsed();
        if (left <= 0)
            giveUp(ERROR_INTERNET_TIMEOUT);
        else
            deadline.start(int(qMin<qint64>(left, 24 * 3600 * 1000)));
    };
    const auto check = [&] {
        if (reply_->isFinished() || done())
            loop.quit();
    };
    QObject::connect(&deadline, &QTimer::timeout, &loop, watch);
    QObject::connect(reply_, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply_, &QNetworkReply::metaDataChanged, &loop, check);
    QObject::connect(reply_, &QNetworkReply::readyRead, &loop, check);
    // The first call arms the timer, or gives up at once when the allowance is already spent.
    watch();
    // Giving up in watch finishes the reply before the loop runs, and a quit sent to a loop that
    // is not running is lost. Without this test exec could wait for a signal that has already
    // passed. Keyboard and mouse events are held back, but timers and other events still run
    // inside.
    if (!reply_->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// Example: with totalMs 60000 and a minimum of 1024 bytes per second, 1048576 bytes moved add
// 1024000 ms, 1084000 in all. A rate of 0 or less counts as 1, which avoids a division by zero.
qint64 THttpsConnection::allowedMs() const
{
    const qint64 rate = qMax<qint64>(1, timeLimits_.minBytesPerSecond);
    return timeLimits_.totalMs + (sentBytes_ + receivedBytes_) * 1000 / rate;
}

void THttpsConnection::giveUp(quint32 error)
{
    // Recorded before the abort and even when the reply has already finished, so transportFailed
    // and failureNumber see our reason and not Qt's cancellation.
    gaveUp_ = error;
    if (reply_ && !reply_->isFinished())
        reply_->abort();
}

bool THttpsConnection::transportFailed() const
{
    if (redirectRefused_ || gaveUp_ != 0)
        return true;
    const QNetworkReply::NetworkError error = reply_->error();
    if (error == QNetworkReply::NoError)
        return false;
    // An HTTP error status is an answer like any other.
    return !(isStatusError(error) && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() > 0);
}

// Our own reasons come first, because after abort Qt knows only that the request was cancelled.
quint32 THttpsConnection::failureNumber() const
{
    if (gaveUp_ != 0)
        return gaveUp_;
    if (redirectRefused_)
        return ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
    return InternetErrorNumber(reply_->error(), sslErrors_, reply_->errorString(), certificate_.has_value());
}

// Passes the body to sink piece by piece and returns true only if it arrived whole. On false, or
// when sink throws, the pieces already delivered stay with the caller.
bool THttpsConnection::readAll(const std::function<void(const QByteArray &)> &sink, bool withEvents)
{
    if (!reply_) {
        lastError_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        if (withEvents)
            DoSizeResource(-1);
        return false;
    }
    // -1 stands for an unknown length, as with a chunked answer. A header such as "abc" or "-5"
    // throws instead of being treated as unknown.
    qint64 announced = -1;
    if (reply_->hasRawHeader("Content-Length")) {
        const QByteArray text = reply_->rawHeader("Content-Length");
        bool ok = false;
        announced = text.trimmed().toLongLong(&ok);
        if (!ok || announced < 0)
            throw platform::EConvertError(
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(text)));
    }
    // Refused before a byte of it is read.
    if (announced > responseLimit_) {
        giveUp(ERROR_FILE_TOO_LARGE);
        lastError_ = ERROR_FILE_TOO_LARGE;
        return false;
    }
    // The event carries a 32-bit size, so a length above 2147483647 is reported as -1, like an
    // unknown one.
    if (withEvents)
        DoSizeResource(announced <= std::numeric_limits<qint32>::max() ? qint32(announced) : -1);
    qint64 total = 0;
    for (;;) {
        if (reply_->bytesAvailable() > 0) {
            const QByteArray piece = reply_->read(kPieceSize);
            total += piece.size();
            // Counted here too because the length may not have been announced. The piece that
            // crosses the limit is not passed on, so sink gets at most responseLimit_ bytes.
            if (total > responseLimit_) {
                giveUp(ERROR_FILE_TOO_LARGE);
                break;
            }
            sink(piece);
            if (withEvents && !piece.isEmpty())
                DoSizePortion(qint32(piece.size()));
            continue;
        }
        // Tested only when no bytes are waiting: a finished reply may still hold unread data, and
        // the reverse order would lose the end of the answer.
        if (reply_->isFinished())
            break;
        waitFor([this] { return reply_->bytesAvailable() > 0; });
    }
    // A connection that ends before the answer's declared length (or inside a chunk) is a failure.
    lastError_ = transportFailed() ? failureNumber() : 0;
    return lastError_ == 0;
}

bool THttpsConnection::ReadResponseText(QString &text)
{
    QByteArray bytes;
    const bool whole = readAll([&bytes](const QByteArray &piece) { bytes += piece; }, false);
    // Decoded in one go at the end, since a UTF-8 character may be split between two pieces. After
    // a failure text holds the part that arrived.
    text = QString::fromUtf8(bytes);
    return whole;
}

bool THttpsConnection::ReadResponseData(QByteArray &data)
{
    data.clear();
    return readAll([&data](const QByteArray &piece) { data += piece; }, true);
}

bool THttpsConnection::ReadResponseToDevice(QIODevice &out)
{
    return readAll(
        [&out](const QByteArray &piece) {
            // A short write throws out of readAll, so the reply is neither aborted nor closed
            // here, and what was written stays in the device.
            if (out.write(piece) != piece.size())
                throw platform::Exception(QStringLiteral("Не удалось записать ответ сервера: ") + out.errorString());
        },
        true);
}

// The reply goes before the manager and the body it uses. Server name, headers, request body,
// lastError_ and statusCode_ are kept, so the same settings can serve the next connection. A
// second call finds no reply and only clears again.
void THttpsConnection::Close()
{
    if (reply_) {
        QObject::disconnect(reply_, nullptr, nullptr, nullptr);
        reply_->abort();
        delete reply_;
        reply_ = nullptr;
    }
    manager_.reset();
    body_.reset();
    request_.reset();
    store_.reset();
    certificate_.reset();
    certificateSearchError_ = 0;
    answered_ = false;
    redirectRefused_ = false;
    gaveUp_ = 0;
    sslErrors_.clear();
    verb_.clear();
}

void THttpsConnection::DoSizeResource(qint32 size)
{
    if (onSizeResource_)
        onSizeResource_(this, size);
}

// Called once per piece after sink has taken it, so the counts add up to the bytes delivered.
void THttpsConnection::DoSizePortion(qint32 count)
{
    if (onSizePortion_)
        onSizePortion_(this, count);
}
