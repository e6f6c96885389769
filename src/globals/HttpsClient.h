#pragma once
// The system's HTTPS client: one blocking request per connection object over libcurl, waiting in
// a local event loop of the caller's thread (a QCoreApplication must exist). The caller sets the
// server, path, port and client certificate subject, hands over the body, opens the request with a
// verb, sends it and reads the whole answer as text (UTF-8) or as bytes with size and progress
// events. Failures are reported by a Boolean and the Windows internet error number in LastError()
// (SystemErrorText gives its text), so the callers' messages stay what they were.
//
// The server's certificate is always verified against the system's authorities plus, when the
// installation setting Https/CaFile names one, a chamber network's own authority. A GET follows
// redirects to https addresses only; a request of any other verb is never redirected: the
// redirect is its answer (a posted body goes to the address it was meant for or nowhere). A GET
// with a body follows a redirect that keeps it (307, 308) only to the same scheme, host and port;
// elsewhere that redirect is its answer too, and the server's credentials never go elsewhere. An
// answer without a length or chunks is whole only when the server ends the TLS session with its
// close_notify; a connection closed without it is a cut answer (12030). The client certificate
// comes from the user's certificate store (platform/CertificateStore.h) by its subject and is
// offered to the TLS handshake, which sends it only when the server asks for one.
//
// Also the helpers around the requests: URL splitting, form encoding and the GET routine.
#include "globals/MultipartFormData.h"
#include "platform/CertificateStore.h"
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CurlTransfer;
class QIODevice;

// Errors in the server name.
PELMARO_EXCEPTION(EqvHttpsException, platform::Exception);

// The Windows error number of an answer past the connection's size limit.
inline constexpr quint32 ERROR_FILE_TOO_LARGE = 223;

// Windows internet error numbers the client reports.
inline constexpr quint32 ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr quint32 ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr quint32 ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr quint32 ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr quint32 ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr quint32 ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
inline constexpr quint32 ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr quint32 ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr quint32 ERROR_INTERNET_CONNECTION_RESET = 12031;
inline constexpr quint32 ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr quint32 ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr quint32 ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR = 12042;
inline constexpr quint32 ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED = 12044;
inline constexpr quint32 ERROR_INTERNET_INVALID_CA = 12045;
inline constexpr quint32 ERROR_INTERNET_SEC_CERT_NO_REV = 12057;
inline constexpr quint32 ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr quint32 ERROR_HTTP_REDIRECT_FAILED = 12156;
inline constexpr quint32 ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr quint32 ERROR_INTERNET_SEC_INVALID_CERT = 12169;
inline constexpr quint32 ERROR_INTERNET_SEC_CERT_REVOKED = 12170;

// Request flags (the defaults; there is no flag that relaxes the server certificate check).
inline constexpr quint32 INTERNET_FLAG_RELOAD = 0x80000000u;
inline constexpr quint32 INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;
inline constexpr quint32 INTERNET_FLAG_SECURE = 0x00800000u;
inline constexpr quint32 INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;

// Installation setting: a PEM file of certification authorities trusted besides the system's
// (absolute, or relative to the data folder); absent or empty: the system's only.
inline constexpr char kHttpsCaFileSetting[] = "Https/CaFile";

// The internet error number for a request that got no whole answer. curlCode: libcurl's result;
// verifyResult: the verification result of the server's certificate (an X509_V_ERR number);
// text: the failure's text (TLS alerts are only told there); clientCertificateOffered: a client
// certificate was given to the handshake.
quint32 InternetErrorNumber(int curlCode, long verifyResult, const QString &text, bool clientCertificateOffered);

// What one request may cost in time; past either limit it fails with ERROR_INTERNET_TIMEOUT. A
// server that sends nothing for silenceMs is given up; so is one whose whole request lasts longer
// than totalMs plus one second per minBytesPerSecond bytes sent or received, so that a trickle of
// bytes cannot hold the request forever while a big download on a slow line still completes.
struct THttpsTimeLimits
{
    int silenceMs = 5 * 60 * 1000;
    qint64 totalMs = 10 * 60 * 1000;
    qint64 minBytesPerSecond = 32 * 1024;
};

// The size limit of an answer read whole into memory, unless the caller sets its own.
inline constexpr qint64 kDefaultResponseLimit = 64 * 1024 * 1024;

class THttpsConnection
{
public:
    using TSizeEvent = std::function<void(THttpsConnection *sender, qint32 value)>;

    // Nothing open; the defaults of every property.
    THttpsConnection();
    virtual ~THttpsConnection();
    THttpsConnection(const THttpsConnection &) = delete;
    THttpsConnection &operator=(const THttpsConnection &) = delete;

    const QString &UserAgent() const { return userAgent_; }
    void SetUserAgent(const QString &agent) { userAgent_ = agent; }
    const QString &ServerName() const { return serverName_; }
    // Host name only: a "/" or ":" raises EqvHttpsException and keeps the old name.
    void SetServerName(const QString &name);
    // Path and query of the request.
    const QString &ObjectPath() const { return objectPath_; }
    void SetObjectPath(const QString &path) { objectPath_ = path; }
    // 0 stands for 443; beyond 16 bits ConnectToHttpsServer raises ERangeError.
    qint32 Port() const { return port_; }
    void SetPort(qint32 port) { port_ = port; }
    qint32 Context() const { return context_; }
    void SetContext(qint32 context) { context_ = context; }
    quint32 RequestFlags() const { return requestFlags_; }
    void SetRequestFlags(quint32 flags) { requestFlags_ = flags; }
    // Store of the client certificate: 0 "MY", 1 "CA", 2 "ROOT", 3 "SPC"; others raise ERangeError.
    quint8 CertStoreKind() const { return certStoreKind_; }
    void SetCertStoreKind(quint8 kind);
    // Text the client certificate's subject must contain.
    const QString &CertSubject() const { return certSubject_; }
    void SetCertSubject(const QString &subject) { certSubject_ = subject; }
    // Server credentials, given when the server asks; empty: none.
    const QString &UserName() const { return userName_; }
    void SetUserName(const QString &name) { userName_ = name; }
    void SetPassword(const QString &password) { password_ = password; }
    // Request header lines ("Name: value", separated by CR LF); empty: none.
    const QByteArray &Headers() const { return headers_; }
    void SetHeaders(const QByteArray &headers) { headers_ = headers; }
    // Whether a GET follows a redirect to an https address (other verbs never do; nor one that
    // would take the body to another place); when it does not, the redirect is its answer.
    bool FollowRedirects() const { return followRedirects_; }
    void SetFollowRedirects(bool follow) { followRedirects_ = follow; }
    // The request body (kept as a copy); replaces a body device.
    void SetRequestData(const QByteArray &data);
    // A body read while it is sent, never held whole: open for reading, its size() known, and able
    // to start again at seek(0). Replaces the request data.
    void SetRequestBody(std::unique_ptr<QIODevice> body);

    // The largest answer the reading routines take; a bigger one (by its announced length or by
    // what arrives) fails with ERROR_FILE_TOO_LARGE.
    qint64 ResponseLimit() const { return responseLimit_; }
    void SetResponseLimit(qint64 bytes) { responseLimit_ = bytes; }
    const THttpsTimeLimits &TimeLimits() const { return timeLimits_; }
    void SetTimeLimits(const THttpsTimeLimits &limits) { timeLimits_ = limits; }
    // The limits every new connection starts with (tests shorten them).
    static void SetDefaultTimeLimits(const THttpsTimeLimits &limits);
    static THttpsTimeLimits DefaultTimeLimits();

    // The Windows error number of the last operation (0: none).
    quint32 LastError() const { return lastError_; }
    // HTTP status of the answer; 0 before one arrived.
    int StatusCode() const { return statusCode_; }
    // A header of the answer ("Location"); null when it has none.
    QByteArray ResponseHeader(const QByteArray &name) const;

    // Total size of the answer (-1: not given), then the byte count of each piece read.
    void SetOnSizeResource(TSizeEvent handler) { onSizeResource_ = std::move(handler); }
    void SetOnSizePortion(TSizeEvent handler) { onSizePortion_ = std::move(handler); }

    TMultiPartFormDataStream &MultipartBody() { return *multipartBody_; }

    // Prepares the request with the verb ("GET", "POST"); closes a previous one first. No network
    // traffic yet: false only for a request that cannot be made (bad address, unreadable
    // authority file), with LastError.
    bool ConnectToHttpsServer(const QString &verb);
    // Sends the request and waits for the answer's headers. True for any answer, whatever its
    // HTTP status (a redirect not followed included); false with LastError when no answer came. The request is sent once: a
    // connection that drops before the answer is a failure (12030), never sent again by itself.
    // A server that demands a client certificate the store does not have: false with the failed
    // search's number, and everything is closed; one that refuses the certificate offered: 12044.
    bool SendHttpsRequest();
    // The whole answer decoded from UTF-8. A failure while reading ends it: what came is returned,
    // with false and LastError (an answer cut off before its declared length or inside a chunk is
    // such a failure, 12030). Callers store nothing from an answer read with false.
    bool ReadResponseText(QString &text);
    // The whole answer as bytes, with OnSizeResource first and OnSizePortion for every chunk;
    // false as ReadResponseText. A Content-Length that is not a number is no answer (12152), or
    // raises EConvertError when libcurl took its leading digits.
    bool ReadResponseData(QByteArray &data);
    // The answer written to the device as it arrives, with the events of ReadResponseData; false
    // as ReadResponseText. A write that fails raises platform::Exception.
    bool ReadResponseToDevice(QIODevice &out);
    // Finds the client certificate in the store and sets it on the open request; on failure
    // closes everything and returns false with LastError.
    bool AttachClientCertificate();
    // The certificate of the store opened by AttachClientCertificate whose subject contains
    // CertSubject, if any.
    std::optional<platform::StoredCertificate> FindClientCertificate();
    // Releases the certificate, the store, the request and the connection.
    void Close();

protected:
    virtual void DoSizeResource(qint32 size);
    virtual void DoSizePortion(qint32 count);

private:
    // Finds the certificate and sets it on the request; false with LastError.
    bool attach();
    // The request to the address as libcurl is given it, with the body or without (and then
    // without its content type).
    std::unique_ptr<CurlTransfer> startTransfer(const QUrl &target, bool withBody);
    bool transferFailed() const;
    quint32 failureNumber() const;
    // Reads the answer piece by piece into sink, within the size limit.
    bool readAll(const std::function<void(const QByteArray &piece)> &sink, bool withEvents);
    // Gives the answer up with the error.
    void giveUp(quint32 error);

    QString userAgent_ = QStringLiteral("agent of the Brosquel");
    QString serverName_;
    QString objectPath_;
    qint32 port_ = 443;
    qint32 context_ = 0;
    quint32 requestFlags_ =
        INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION;
    quint8 certStoreKind_ = 0;
    QString certSubject_;
    QString userName_;
    QString password_;
    QByteArray headers_ = "Content-Type: application/x-www-form-urlencoded";
    bool followRedirects_ = true;
    QByteArray requestData_;
    std::unique_ptr<QIODevice> requestBody_;
    qint64 responseLimit_ = kDefaultResponseLimit;
    THttpsTimeLimits timeLimits_;
    quint32 lastError_ = 0;
    int statusCode_ = 0;
    TSizeEvent onSizeResource_;
    TSizeEvent onSizePortion_;
    std::unique_ptr<TMultiPartFormDataStream> multipartBody_;

    // The open request.
    bool open_ = false;
    QUrl url_;
    QByteArray verb_;
    QByteArray authoritiesPem_; // the chamber network's, besides the system's
    std::unique_ptr<platform::CertificateStore> store_;
    std::optional<platform::StoredCertificate> certificate_;
    QByteArray certificatePem_; // the certificate found, with its chain
    quint32 certificateSearchError_ = 0; // why no certificate could be offered
    std::unique_ptr<CurlTransfer> transfer_;
    quint32 sendError_ = 0; // why the request got no answer
    quint32 gaveUp_ = 0;    // the error the answer was given up with
};

// Host name of a server address, with or without scheme, port and path.
QString UrlHost(const QString &address);
// The path of a server address with a leading "/"; empty when there is none.
QString UrlPath(const QString &address);
// Letters and digits as they are, a space as "+" (spaceAsPlus) or "%20", every other byte "%XX".
QByteArray UrlEncode(const QByteArray &text, bool spaceAsPlus);
// A form body read while it is sent: the prefix, then the bytes of a file encoded as UrlEncode
// does, produced piece by piece (the file is read twice: once for the body's size). Raises
// platform::Exception when the file cannot be read.
std::unique_ptr<QIODevice> UrlEncodedFileBody(const QByteArray &prefix, const QString &path, bool spaceAsPlus);
// The same over a device the caller keeps open for reading (and seekable) while the body lives.
std::unique_ptr<QIODevice> UrlEncodedFileBody(const QByteArray &prefix, QIODevice &source, bool spaceAsPlus);
// GET of host:port path on the connection with the agent and client certificate subject; the
// answer text. A failure raises platform::Exception "ConnectToHttpsServer: [ErrorCode N]...",
// "SendHttpsRequest: [ErrorCode N]..." or, for an answer cut off, "ReadResponseText: [ErrorCode
// N]...", followed by the error's system text.
QString HttpsGet(THttpsConnection &connection, const QString &agent, const QString &certSubject, const QString &host,
                 const QString &path, qint32 port);
