#pragma once
// The worker's client of the chamber network's central servers: the workstation's identity (from
// i.cod), the exchange query every request carries, the hello request, the choice of a central
// server from the hello document and the downloads of the identity file, the version document,
// the changes document, the update items and the restore data; the project request to the
// project server. Also the worker's access to the options table.
//
// The chamber key travels in every query; it never goes into an event or an error message.
#include "platform/Exception.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <functional>

class QIODevice;
class THttpsConnection;
class TThreadWindow;

// An update entry "kind%url*version" taken apart: kind before the first "%", url the second word
// over "%" and "*", file name after the url's last "/", version after the first "*".
struct TUpdateEntry
{
    QString kind;
    QString url;
    QString fileName;
    QString version;
};
TUpdateEntry ParseUpdateEntry(const QString &entry);


namespace platform {
class SqlConnection;
}

// Path of a request on a central server from the server's path: a path holding "/" keeps "/" and
// what follows its first "/", one "/" at its end goes, then the request's own path is appended.
QString ServerObjectPath(const QString &serverPath, const QString &requestPath);

class TCentralServerClient
{
public:
    // Reads data/i.cod; raises when it is missing, cannot be deciphered or is not an identity.
    TCentralServerClient();

    const QByteArray &xoqn() const { return xoqn_; }
    qint32 NumLocale() const { return numLocale_; }
    const QString &sadr() const { return sadr_; }
    qint32 sport() const { return sport_; }

    // "xoqn=..&plcn=..&xoqk=..&pver=..", values as they stand.
    QByteArray ExchangeQuery(const QString &programVersion) const;

    // 0: data/hello.xml stored; -1 failed.
    int ExecuteHello(const QString &programVersion);
    // -1: i.cod stored; -2: no further server; n: the n-th server failed.
    int ExecuteCod(const QString &programVersion, int n);
    // As ExecuteCod, for data/version.xml; records the server in data/params.txt.
    int ExecuteVersion(const QString &programVersion, int n);
    // 0: data/change.xml stored; -1 failed.
    int ExecuteChange(const QString &programVersion, qint32 lastKnownChange);

    // The upload of the first day with carnets on or after day: day + 1 of the day sent (or that
    // had nothing to send), -1 when no day is left, -3 on failure.
    int ExecutePostDay(const QString &programVersion, qint32 day);
    // Writes the upload packet of the day (0: every carnet that is not a project) from
    // data/Dozazi.sqb to out; the number of carnets in it (0: none, nothing to send). Logs and
    // raises on failure.
    int GetXMLData(qint32 day, const QString &programVersion, QIODevice &out) const;

    // Downloads one update item into DownLoad (archives with the wait window); the restorator
    // archive also replaces the updater's executable. index + 1; every failure raises.
    int ExecuteUpdate(const QString &programVersion, qint32 index, const QString &entry);
    // Downloads the restore data and stores it enciphered with the chamber key in a file the user
    // chooses. 0: stored or cancelled; -1 failed.
    int ExecuteRestore(const QString &programVersion);

    // The project query; without secrets the values of authKey and expertPassword are left out
    // (their keys stay), as the query may then be logged.
    QByteArray ProjectQuery(const QString &login, const QString &password, const QString &ownerLogin,
                            const QString &projectId, const QString &expertName, bool withSecrets) const;
    // Fetches one project from the project server named in data/hello.xml into data/serv.xml.
    // 0 stored; -1 failed (a failed request or an error answer is also shown to the user).
    int GetProject(const QString &programVersion, const QString &login, const QString &password,
                   const QString &ownerLogin, const QString &projectId, const QString &expertName);

    // Progress of a download: the expected total (5,000,000 when unknown), then each piece.
    // The portion handler raises on a total of 0.
    void iSizeResourceExecute(THttpsConnection *sender, qint32 size);
    void iSizePortionExecute(THttpsConnection *sender, qint32 bytes);
    qint64 progressTotal() const { return total_; }
    qint64 progressReceived() const { return received_; }

    // The error text of an authfailed answer (" " when it has none), empty for any other
    // well-formed document; raises platform::Exception when the answer is not well-formed XML.
    static QString GetErrorFromServer(const QString &answer);

    // Options in data/Dozazi.sqb; both raise only when the database cannot be opened.
    static void SaveOption(const QString &userName, const QString &paramName, const QString &value);
    static QString ReadOption(const QString &userName, const QString &paramName);

    // The hello document checked for protocol version 2; logs and raises when unusable.
    // logFileText: the file's text goes into the events (otherwise its path).
    static QDomDocument CheckHello(const QString &routine, bool logFileText = true);

private:
    // Whether the answer came whole and with a status a document can come with; logs otherwise.
    static bool answerStatusOk(THttpsConnection &connection, const QString &routine, const QString &request);
    // A request on a central server: body, server, port, client certificate and object path
    // (the path rule, "?", the query and pathExtra). Raises for a bad host or port.
    static void setUp(THttpsConnection &connection, const QString &host, const QString &port, const QString &path,
                      const QString &requestPath, const QByteArray &query, const QByteArray &pathExtra = {});
    // Opens and sends the request (GET with the servers' pause between the two steps, POST
    // without); logs a failure and returns false.
    static bool connectAndSend(THttpsConnection &connection, const QString &routine, const QString &requestPath,
                               bool post = false);
    // Logs a failed connect or send of the request.
    static void logRequestFailure(const QString &routine, const QString &requestPath, const char *step,
                                  quint32 error);
    // Walks the hello document's cdb servers to the n-th and runs fetch on it (true: stored).
    int fromNthServer(const QString &routine, int n, const std::function<bool(const QDomElement &)> &fetch);

    // Writes the answer to out as it arrives, with the wait window and progress when withWindow;
    // false when it did not come whole.
    bool readDownload(THttpsConnection &connection, bool withWindow, QIODevice &out);

    qint64 total_ = 0;
    qint64 received_ = 0;
    TThreadWindow *window_ = nullptr;

    QByteArray xoqn_;
    qint32 numLocale_ = 0;
    QByteArray xoqk_;
    QString sadr_;
    qint32 sport_ = 0;
};

// Writes the bytes to the file through a temporary file renamed into place; raises on failure.
void SaveWorkerFile(const QString &path, const QByteArray &bytes);
