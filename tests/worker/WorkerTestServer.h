#pragma once
// The answers of the local HTTPS server in the worker's tests, and the shared set-up
// (support/WorkerFixture.h).
#include "support/IdentityFiles.h"
#include "support/TempProgramFolder.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"
#include "support/WorkerFixture.h"

#include "globals/CodedFile.h"
#include "platform/EventLog.h"

#include <QDir>
#include <QTemporaryDir>

using SeenRequest = TlsTestRequest;
using WorkerTestServer = TlsTestServer;

inline QByteArray httpAnswer(int status, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A redirect to the address, with a small page as its body.
inline QByteArray httpRedirect(int status, const QByteArray &location, const QByteArray &page = "<html>moved</html>")
{
    QByteArray answer = httpAnswer(status, page);
    return answer.insert(answer.indexOf("\r\n") + 2, "Location: " + location + "\r\n");
}

// Whether the strings of some event, joined by blanks, hold the text.
inline bool anyEventHolds(const QList<platform::Event> &events, const QString &text)
{
    for (const platform::Event &event : events)
        if (event.strings.join(' ').contains(text))
            return true;
    return false;
}
