/*
 * Splits an address into host and path, percent-encodes bytes, and fetches a text over HTTPS. The
 * path is found by way of the host, so both depend on the same cuts. A fetch uses a connection the
 * caller owns, in the order settings, connect, send, read; the first step that fails ends it with
 * an exception.
 */
#include "globals/qvMsInternet.h"

#include "globals/OstvelWin.h"
#include "globals/zrEventLog.h"

QString UrlHost(const QString &address)
{
    const QString slashes = QStringLiteral("//");
    const QString colon = QStringLiteral(":");
    const QString slash = QStringLiteral("/");
    QString host = address;
    if (host.contains(slashes))
        host = AfterNthW(slashes, host, 1, 0, true);
    if (host.contains(colon))
        host = BeforeNthW(colon, host, 1, 0, true);
    if (host.contains(slash))
        host = BeforeNthW(slash, host, 1, 0, true);
    return host;
}

QString UrlPath(const QString &address)
{
    const QString slash = QStringLiteral("/");
    // A port stays in the rest and is dropped with the text before the slash: ":8443/a/b" gives
    // "/a/b". Without a slash, or with nothing after it, the path is empty.
    const QString rest = AfterNthW(UrlHost(address), address, 1, 0, true);
    QString path = rest.contains(slash) ? AfterNthW(slash, rest, 1, 0, true) : QString();
    if (!path.isEmpty())
        path.prepend(slash);
    return path;
}

QByteArray UrlEncode(const QByteArray &text, bool spaceAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(text.size() * 3);
    for (const char c : text) {
        // Unsigned, since a byte above 0x7F could otherwise be negative and index outside hex; '/'
        // is 0x2F and gives "%2F".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
            encoded += c;
        } else if (byte == ' ') {
            encoded += spaceAsPlus ? QByteArrayLiteral("+") : QByteArrayLiteral("%20");
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

namespace {

[[noreturn]] void raiseStep(const char *step, quint32 code)
{
    throw platform::Exception(QStringLiteral("%1: [ErrorCode %2]").arg(QLatin1String(step)).arg(code)
                              + SystemErrorText(code));
}

} // namespace

QString HttpsGet(THttpsConnection &connection, const QString &agent, const QString &certSubject, const QString &host,
                 const QString &path, qint32 port)
{
    const QString objectPath =
        StrTran(path.isEmpty() ? QStringLiteral("/") : path, QStringLiteral("//"), QStringLiteral("/"), 1, 0);
    connection.SetUserAgent(agent);
    connection.SetCertSubject(certSubject);
    connection.SetServerName(host);
    connection.SetObjectPath(objectPath);
    connection.SetPort(port);
    if (!connection.ConnectToHttpsServer(QStringLiteral("GET")))
        raiseStep("ConnectToHttpsServer", connection.LastError());
    if (!connection.SendHttpsRequest())
        raiseStep("SendHttpsRequest", connection.LastError());
    QString text;
    if (!connection.ReadResponseText(text))
        raiseStep("ReadResponseText", connection.LastError());
    return text;
}
