#pragma once
// The central database's changes document (change.xml of a synchronisation run, changes.xml of an
// update package): status, number and language changes of carnets keyed by their guid, and the
// day before which the workstation forgets its carnets. Read here; each caller applies it with its
// own transaction rules.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace platform {
class SqlConnection;
}

struct TCertificateChange
{
    bool idValid = true; // false: the id is missing or no number (error says which)
    qint64 id = 0;
    int status = 0;
    QString referenceNo; // written to rFullNum as it stands
    int gNumber = 0;     // the number after the last "/"
    int g = 0;           // the two-digit year between the second and third "/"
    int language = 0;
    QString guid; // trailing blanks cut off
    // Why the change cannot be applied (empty when it can); its id was read all the same.
    QString error;
};

struct TChangesDocument
{
    bool hasClean = false;
    qint64 cleanDay = 0; // day number of the clean element's date
    QList<TCertificateChange> changes; // the certificate-change elements in document order
};

// A day written "DD.MM.YYYY" as the central database writes it (leading zeros optional, blanks
// separate too, each part 0 to 65535); nothing for any other text or a day that does not exist.
std::optional<QDate> DocumentDate(const QString &text);

// Far above a real changes document (100 000 changes take about 20 MB); a larger one is refused.
inline constexpr qint64 kMaxChangesDocument = 64 * 1024 * 1024;

// Reads the document. Raises when it is larger than kMaxChangesDocument, when it is no XML and
// when the clean date cannot be read or is no calendar date. A fault of a change is kept in its
// error, unless strict, which raises at the first one.
TChangesDocument ParseChangesDocument(const QByteArray &xml, bool strict);

// Why a clean day is refused: later than tomorrow, since a wrong date must not empty the
// database. Empty when it may be used.
QString CleanDayRefusal(qint64 cleanDay);
// Raises with CleanDayRefusal's text when the day is refused.
void CheckCleanDay(qint64 cleanDay);

// The days before cleanDay on which carnets other than projects were last changed, in order.
QList<qint64> CleanDays(platform::SqlConnection &db, qint64 cleanDay);
// Deletes the goods and the cover rows of the carnets last changed on the day, sparing projects
// (never sent to the server, so the server cannot give them back). Runs in the caller's
// transaction; raises on failure.
void CleanDay(platform::SqlConnection &db, qint64 day);

// The update of one change with every value bound, in the caller's transaction. Raises with the
// driver's message followed by a blank and the statement.
void ExecCertificateChange(platform::SqlConnection &db, const TCertificateChange &change, const QString &languageName);

// The change update and the lastChange write prepared once for a whole document: a document
// may hold many thousands of changes. Each call runs in the caller's transaction.
class TChangeStatements
{
public:
    explicit TChangeStatements(platform::SqlConnection &db);
    ~TChangeStatements();
    // As ExecCertificateChange.
    void Exec(const TCertificateChange &change, const QString &languageName);
    void PutLastChange(qint64 id);

private:
    struct Queries;
    Queries *queries_;
};
