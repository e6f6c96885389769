/*
 * Runs one HTTPS request at a time on top of a curl transfer and reports failures as WinINet-style
 * error numbers in lastError_. ConnectToHttpsServer checks the settings and builds the URL without
 * touching the network; SendHttpsRequest finds a client certificate, sends, and follows redirects
 * until it has an answer; one of the ReadResponse methods then drains the body through readAll.
 * The calls must come in that order, since sending needs open_ and reading needs transfer_. Close
 * drops the per-request state, and ConnectToHttpsServer starts with it, so one object can serve
 * several requests in turn.
 */
#include "globals/HttpsClient.h"

#include "globals/CurlTransfer.h"
#include "platform/InstallationSettings.h"
#include "platform/ProgramFolder.h"
#include "platform/SystemError.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QMutex>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <limits>

namespace {

// The amount readAll asks for per step, and so also the grain of the progress events.
constexpr qint64 kPieceSize = 32768;
// Redirects a GET follows before it gives up.
constexpr int kMaxRedirects = 10;

// Guards defaultLimits, which all connections share; it is copied in and out under the lock, so no
// reference to it escapes.
QMutex defaultLimitsMutex;
THttpsTimeLimits defaultLimits;

// Indexed by certStoreKind_, so the order matters and SetCertStoreKind's upper bound must match
// the last index: kind 2 opens "ROOT".
const char *const kStoreNames[] = {"MY", "CA", "ROOT", "SPC"};

// The text outranks the code: a text with "host name" gives the wrong-name error even if
// verifyResult says the certificate has expired.
quint32 certificateErrorNumber(long verifyResult, const QString &text)
{
    // Trusted, but issued for another name: libcurl checks the name after the chain and tells it
    // only in its text.
    if (text.contains(QLatin1String("host name"), Qt::CaseInsensitive))
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    switch (verifyResult) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return ERROR_INTERNET_SEC_CERT_CN_INVALID;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return ERROR_INTERNET_INVALID_CA;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
    case X509_V_ERR_CERT_REVOKED:
        return ERROR_INTERNET_SEC_CERT_REVOKED;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_OCSP_VERIFY_NEEDED:
    case X509_V_ERR_OCSP_VERIFY_FAILED:
    case X509_V_ERR_OCSP_CERT_UNKNOWN:
        return ERROR_INTERNET_SEC_CERT_NO_REV;
    // Also reached when the chain itself verified but curl still refused the peer for another
    // reason.
    default:
        return ERROR_INTERNET_SEC_INVALID_CERT;
    }
}

// TLS alerts are only told in the failure's text (OpenSSL's reason strings).
bool textHasAny(const QString &text, std::initializer_list<const char *> parts)
{
    for (const char *part : parts)
        if (text.contains(QLatin1String(part), Qt::CaseInsensitive))
            return true;
    return false;
}

// Tells a refusal sent by the server from a connection that merely broke, for errors met after the
// handshake.
bool isAlert(const QString &text)
{
    return textHasAny(text, {"alert"});
}

// The certificate answer matters beyond its number: SendHttpsRequest closes the request on it when
// the store search had failed. "alert handshake failure" counts as a demand for a certificate only
// if none was offered; with one offered it ends as a channel error.
quint32 secureChannelNumber(const QString &text, bool clientCertificateOffered)
{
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

bool isFollowedRedirect(int status)
{
    // Other 3xx codes, such as 304, are handed to the caller as the answer.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The same scheme, host and port.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(443) == b.port(443);
}

// The comparison is case-sensitive and any other name is taken as RSA. A key that does not parse
// under the chosen algorithm comes out null, which attach reports.
QSsl::KeyAlgorithm keyAlgorithm(const QByteArray &name)
{
    if (name == "EC")
        return QSsl::Ec;
    if (name == "DSA")
        return QSsl::Dsa;
    return QSsl::Rsa;
}

} // namespace

// Returns 0 for CURLE_OK alone; codes without a case count as an aborted connection. verifyResult
// is used only when the peer's certificate was refused, and clientCertificateOffered only for
// handshake, send and receive failures.
quint32 InternetErrorNumber(int curlCode, long verifyResult, const QString &text, bool clientCertificateOffered)
{
    switch (curlCode) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT:
        return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
        return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return ERROR_INTERNET_TIMEOUT;
    case CURLE_ABORTED_BY_CALLBACK:
        return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
        return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_PEER_FAILED_VERIFICATION:
        return certificateErrorNumber(verifyResult, text);
    case CURLE_SSL_INVALIDCERTSTATUS:
        return ERROR_INTERNET_SEC_CERT_NO_REV;
    case CURLE_SSL_CERTPROBLEM:
        return ERROR_INTERNET_SEC_INVALID_CERT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CIPHER:
        return secureChannelNumber(text, clientCertificateOffered);
    // After the handshake a TLS 1.3 server tells its refusal of our certificate as an alert on
    // the first read; any other failure there is a connection that ended too soon.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return isAlert(text) ? secureChannelNumber(text, clientCertificateOffered) : ERROR_INTERNET_CONNECTION_ABORTED;
    default:
        return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// The default limits are copied here, so a later SetDefaultTimeLimits affects new connections and
// not this one.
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

// The old body device must go, because SendHttpsRequest wraps requestData_ in a buffer only when
// requestBody_ is null.
void THttpsConnection::SetRequestData(const QByteArray &data)
{
    requestData_ = data;
    requestBody_.reset();
}

// Takes ownership of the device. A null body leaves the request with empty data, since
// requestData_ is cleared too.
void THttpsConnection::SetRequestBody(std::unique_ptr<QIODevice> body)
{
    requestData_.clear();
    requestBody_ = std::move(body);
}

THttpsConnection::~THttpsConnection()
{
    Close();
}

// Takes a bare host name: "host:8443" raises, as the port is set separately. The check comes
// before the assignment, so a refused name leaves the earlier one in place.
void THttpsConnection::SetServerName(const QString &name)
{
    for (const QChar symbol : {QLatin1Char('/'), QLatin1Char(':')})
        if (name.contains(symbol))
            throw EqvHttpsException(QStringLiteral("[Set ServerName]: found symbol \"%1\"").arg(symbol));
    serverName_ = name;
}

// Keeps certStoreKind_ within 0..3, which attach relies on when it indexes kStoreNames unchecked.
void THttpsConnection::SetCertStoreKind(quint8 kind)
{
    if (kind > 3)
        throw platform::ERangeError(QStringLiteral("Range check error"));
    certStoreKind_ = kind;
}

// Closes first, so after a false return or an exception the connection is not open and
// SendHttpsRequest refuses to run. The members describing the request are set only at the end,
// once all checks have passed.
bool THttpsConnection::ConnectToHttpsServer(const QString &verb)
{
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
    // Port 0 stands for the HTTPS default.
    url.setPort(port_ == 0 ? 443 : port_);
    // Split at the first '?' because setPath would encode the mark as part of the path.
    // "a/b?x=1?y" becomes the path "/a/b" and the query "x=1?y".
    const qsizetype query = objectPath_.indexOf(QLatin1Char('?'));
    QString path = query < 0 ? objectPath_ : objectPath_.left(query);
    // A URL with a host is invalid if its path does not begin with a slash.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    url.setPath(path, QUrl::TolerantMode);
    if (query >= 0)
        url.setQuery(objectPath_.mid(query + 1), QUrl::TolerantMode);
    if (serverName_.isEmpty() || !url.isValid()) {
        lastError_ = ERROR_INTERNET_INVALID_URL;
        return false;
    }

    QByteArray authorities;
    const QString caFile =
        QSettings(platform::installationSettingsPath(), QSettings::IniFormat).value(kHttpsCaFileSetting).toString().trimmed();
    // Without the setting, authoritiesPem_ stays empty. With it, a missing or unreadable file
    // fails the connect instead of being ignored.
    if (!caFile.isEmpty()) {
        // A relative name is looked up in the data folder; an absolute one is used as it stands.
        const QString caPath = QDir(platform::dataFolder()).absoluteFilePath(caFile);
        if (!QFileInfo(caPath).isFile()) {
            lastError_ = platform::kErrorFileNotFound;
            return false;
        }
        const QList<QSslCertificate> found = QSslCertificate::fromPath(caPath, QSsl::Pem);
        if (found.isEmpty()) {
            lastError_ = ERROR_INTERNET_SEC_INVALID_CERT;
            return false;
        }
        // The file may hold several certificates; they are joined into one PEM text for the
        // transfer.
        for (const QSslCertificate &authority : found)
            authorities += authority.toPem();
    }

    url_ = url;
    authoritiesPem_ = authorities;
    // SendHttpsRequest compares the verb with "GET" exactly, so "get" would be sent but its
    // redirects not followed.
    verb_ = verb.isEmpty() ? QByteArray("GET") : verb.toLatin1();
    open_ = true;
    return true;
}

// Loads the client certificate and leaves the reason in lastError_ on failure. Unlike
// AttachClientCertificate it keeps the connection open then, so that SendHttpsRequest can go on
// without a certificate.
bool THttpsConnection::attach()
{
    if (!open_) {
        lastError_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return false;
    }
    store_ = std::make_unique<platform::CertificateStore>(QString::fromLatin1(kStoreNames[certStoreKind_]));
    certificate_ = FindClientCertificate();
    if (!certificate_)
        return false;
    // The store's key is read as PEM, while its certificates are DER and are converted to PEM
    // below.
    const QSslKey key(certificate_->privateKey, keyAlgorithm(certificate_->keyAlgorithm), QSsl::Pem,
                      QSsl::PrivateKey);
    const QSslCertificate certificate(certificate_->certificate, QSsl::Der);
    if (key.isNull() || certificate.isNull()) {
        // certificate_ must be set only together with a usable PEM text: startTransfer and
        // failureNumber take its presence to mean that a certificate was offered.
        certificate_.reset();
        lastError_ = ERROR_INTERNET_SEC_INVALID_CERT;
        return false;
    }
    // The certificate itself comes first and its chain after it, the order TLS libraries expect in
    // a PEM chain.
    certificatePem_ = certificate.toPem();
    for (const QByteArray &der : certificate_->chain)
        certificatePem_ += QSslCertificate(der, QSsl::Der).toPem();
    lastError_ = 0;
    return true;
}

// For callers that insist on a certificate: a failure closes the connection, and
// ConnectToHttpsServer must be called again before sending.
bool THttpsConnection::AttachClientCertificate()
{
    if (attach())
        return true;
    const quint32 error = lastError_;
    Close();
    lastError_ = error;
    return false;
}

// Takes over the store's error number whether or not a certificate was found. With no store open,
// lastError_ is left as it was.
std::optional<platform::StoredCertificate> THttpsConnection::FindClientCertificate()
{
    if (!store_)
        return std::nullopt;
    auto found = store_->findBySubject(certSubject_);
    lastError_ = store_->lastError();
    return found;
}

// Builds a fresh request for one hop. target may differ from url_ after a redirect, and withBody
// is false once a redirect has dropped the body.
std::unique_ptr<CurlTransfer> THttpsConnection::startTransfer(const QUrl &target, bool withBody)
{
    CurlRequest request;
    request.url = target.toEncoded();
    request.verb = verb_;
    bool identity = false;
    // Splits at the first colon only, so values may contain colons. Trimming also removes the '\r'
    // of CRLF line ends: "Name : a:b\r" is sent as "Name: a:b". Lines without a colon or a name
    // are skipped.
    for (const QByteArray &line : headers_.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon <= 0 || name.isEmpty())
            continue;
        // Content-Type describes a body, so it goes when the body does.
        if (!withBody && name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            continue;
        request.headers << name + ": " + line.mid(colon + 1).trimmed();
        // Set by an Accept-Encoding of the caller's own, whatever its value; the default below is
        // then not added.
        identity = identity || name.compare("Accept-Encoding", Qt::CaseInsensitive) == 0;
    }
    // The answer's bytes as the server sends them, and its length as announced.
    if (!identity)
        request.headers << "Accept-Encoding: identity";
    request.userAgent = userAgent_.toUtf8();
    // The connection remains the owner of the body device; the request gets a plain pointer,
    // because a 307 or 308 may need the same device again.
    request.body = withBody ? requestBody_.get() : nullptr;
    // The server's credentials are for it alone, not for a place it redirects to.
    if (sameOrigin(target, url_)) {
        request.userName = userName_.toUtf8();
        request.password = password_.toUtf8();
    }
    request.authoritiesPem = authoritiesPem_;
    if (certificate_) {
        request.clientCertificatePem = certificatePem_;
        request.clientKeyPem = certificate_->privateKey;
    }
    request.limits = timeLimits_;
    return std::make_unique<CurlTransfer>(request);
}

// True means the server answered, whatever the status: a 404 is a success here and is told by
// statusCode_. False means no usable answer, with the reason in lastError_.
bool THttpsConnection::SendHttpsRequest()
{
    if (!open_) {
        lastError_ = ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        return false;
    }
    // TLS sends the certificate only to a server that asks for one: offer it whenever the store
    // has it, and remember why not when it has none.
    certificateSearchError_ = 0;
    if (!certificate_ && !attach())
        certificateSearchError_ = lastError_;

    if (!requestBody_) {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(requestData_);
        buffer->open(QIODevice::ReadOnly);
        requestBody_ = std::move(buffer);
    }
    // Drops the earlier answer along with its error state, so nothing of it can be read after this
    // send.
    transfer_.reset();
    sendError_ = 0;
    gaveUp_ = 0;
    statusCode_ = 0;
    const bool follows = followRedirects_ && verb_ == "GET";
    QUrl target = url_;
    bool withBody = true;
    // redirects counts those already followed. With a limit of 10, ten are followed and the
    // eleventh fails, after eleven requests at most.
    for (int redirects = 0;; ++redirects) {
        transfer_ = startTransfer(target, withBody);
        transfer_->runUntilAnswered();
        if (!transfer_->answered()) {
            sendError_ = failureNumber();
            break;
        }
        statusCode_ = transfer_->status();
        const QByteArray location = transfer_->header("Location");
        if (!follows || !isFollowedRedirect(statusCode_) || location.isEmpty())
            break;
        const QUrl next = target.resolved(QUrl::fromEncoded(location));
        // Only these two keep the request as it was; after the others it goes without its body.
        const bool keepsBody = withBody && (statusCode_ == 307 || statusCode_ == 308);
        // The body (the query with the chamber key) goes again only where it was meant to go: to
        // any other place the redirect is the answer.
        if (keepsBody && requestBody_->size() > 0 && !sameOrigin(next, url_))
            break;
        if (next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
            sendError_ = ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
        else if (redirects >= kMaxRedirects)
            sendError_ = ERROR_HTTP_REDIRECT_FAILED;
        // The redirect's own status is cleared too, so the caller does not take a refused 302 for
        // the answer.
        if (sendError_ != 0) {
            transfer_->abort();
            statusCode_ = 0;
            break;
        }
        target = next;
        // Once dropped, the body never comes back: a 307 after a 302 is still sent without it.
        withBody = keepsBody;
    }
    if (sendError_ == 0) {
        lastError_ = 0;
        return true;
    }
    lastError_ = sendError_;
    // A server that demands a certificate the store does not have: the request is gone.
    if (lastError_ == ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED && certificateSearchError_ != 0) {
        // The failed store search is the cause and the server's demand only its result, so the
        // search error is what the caller sees.
        const quint32 error = certificateSearchError_;
        Close();
        lastError_ = error;
    }
    return false;
}

// After a failed send the result is empty even though transfer_ may still exist.
QByteArray THttpsConnection::ResponseHeader(const QByteArray &name) const
{
    return transfer_ && sendError_ == 0 ? transfer_->header(name) : QByteArray();
}

// gaveUp_ holds the real reason, which failureNumber prefers to whatever result the aborted
// transfer ends with.
void THttpsConnection::giveUp(quint32 error)
{
    gaveUp_ = error;
    if (transfer_)
        transfer_->abort();
}

// Needs transfer_ unless gaveUp_ is set. A transfer still running without a timeout is not a
// failure.
bool THttpsConnection::transferFailed() const
{
    return gaveUp_ != 0 || transfer_->timedOut() || (transfer_->finished() && transfer_->result() != CURLE_OK);
}

// The order ranks the causes: our own decision to stop, then a timeout, then curl's result. An
// oversized answer is thus reported as ERROR_FILE_TOO_LARGE and not as a cancelled transfer.
quint32 THttpsConnection::failureNumber() const
{
    if (gaveUp_ != 0)
        return gaveUp_;
    if (transfer_->timedOut())
        return ERROR_INTERNET_TIMEOUT;
    return InternetErrorNumber(transfer_->result(), transfer_->verifyResult(), transfer_->errorText(),
                               certificate_.has_value());
}

// Hands the body to sink piece by piece, so on a false return the sink may already hold part of
// it. An exception from sink or from a malformed length passes through to the caller.
bool THttpsConnection::readAll(const std::function<void(const QByteArray &)> &sink, bool withEvents)
{
    if (!transfer_ || sendError_ != 0) {
        lastError_ = transfer_ ? sendError_ : ERROR_INTERNET_INCORRECT_HANDLE_STATE;
        if (withEvents)
            DoSizeResource(-1);
        return false;
    }
    // -1 means the server announced no length. A header that is present must be a whole
    // non-negative number: "12x" raises.
    qint64 announced = -1;
    if (const QByteArray text = transfer_->header("Content-Length"); !text.isNull()) {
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
    // The event carries 32 bits, so a length above 2147483647 is reported as -1, like an unknown
    // one; the limit checks use the full 64-bit value.
    if (withEvents)
        DoSizeResource(announced <= std::numeric_limits<qint32>::max() ? qint32(announced) : -1);
    qint64 total = 0;
    for (;;) {
        if (transfer_->bodyWaiting()) {
            const QByteArray piece = transfer_->take(kPieceSize);
            total += piece.size();
            // Counts the bytes that really arrive, since the length may not be announced. The
            // piece that crosses the limit is not passed on: with a limit of 100000 and full
            // pieces, three (98304 bytes) reach the sink and the fourth is refused.
            if (total > responseLimit_) {
                giveUp(ERROR_FILE_TOO_LARGE);
                break;
            }
            sink(piece);
            if (withEvents)
                DoSizePortion(qint32(piece.size()));
            // Waiting bytes are drained before finished() is asked, otherwise the tail of a
            // completed transfer would be lost.
            continue;
        }
        if (transfer_->finished())
            break;
        transfer_->run([this] { return transfer_->bodyWaiting(); });
    }
    // A connection that ends before the answer's declared length (or inside a chunk) is a failure.
    lastError_ = transferFailed() ? failureNumber() : 0;
    return lastError_ == 0;
}

// Decodes only after the last piece, because a UTF-8 character may be split between two pieces. On
// failure text holds what had arrived. No progress events are raised.
bool THttpsConnection::ReadResponseText(QString &text)
{
    QByteArray bytes;
    const bool whole = readAll([&bytes](const QByteArray &piece) { bytes += piece; }, false);
    text = QString::fromUtf8(bytes);
    return whole;
}

// Old content is cleared first; after a failure data holds the part received so far.
bool THttpsConnection::ReadResponseData(QByteArray &data)
{
    data.clear();
    return readAll([&data](const QByteArray &piece) { data += piece; }, true);
}

// Writes from the device's current position and does not undo earlier pieces. A short write raises
// and ends the read.
bool THttpsConnection::ReadResponseToDevice(QIODevice &out)
{
    return readAll(
        [&out](const QByteArray &piece) {
            if (out.write(piece) != piece.size())
                throw platform::Exception(QStringLiteral("Не удалось записать ответ сервера: ") + out.errorString());
        },
        true);
}

// Leaves the request body, the settings and lastError_ alone, so the reason for a failure survives
// and ConnectToHttpsServer can reuse the settings.
void THttpsConnection::Close()
{
    transfer_.reset();
    open_ = false;
    url_.clear();
    authoritiesPem_.clear();
    store_.reset();
    certificate_.reset();
    certificatePem_.clear();
    certificateSearchError_ = 0;
    sendError_ = 0;
    gaveUp_ = 0;
    verb_.clear();
}

// size is -1 when the length is unknown, too large for the event, or there is no answer to read.
void THttpsConnection::DoSizeResource(qint32 size)
{
    if (onSizeResource_)
        onSizeResource_(this, size);
}

// Called after the sink has taken the piece, so the counts add up to the bytes delivered.
void THttpsConnection::DoSizePortion(qint32 count)
{
    if (onSizePortion_)
        onSizePortion_(this, count);
}
