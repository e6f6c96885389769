#pragma once
// The upload data packet: the carnets of one day (or all of them) with their goods as one XML
// document in UTF-8, headed by the workstation's identity and an arm element with the machine's
// description. The central server takes it on its save path; the export file holds the same
// packet over all carnets.
//
// The packet never carries the chamber key.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace platform {
class SqlConnection;
}

class QIODevice;
class TPacketSource;

// What the arm element tells about the workstation, in the order it tells it.
struct TArmInfo
{
    QString lastKnownChange; // "0" when no change was applied yet
    QString netVersion;
    QString programPath;     // the program folder, no trailing separator
    QString memory;
    QString driveCapacity;
    QString freeSpace;
    QString cpu;
    QString defaultBrowser;
    QString osVersion;
};

// The machine's description with the given last known change (empty becomes "0").
TArmInfo CurrentArmInfo(const QString &lastKnownChange);

// The arm element as one line: "<arm  lastKnownChange=...", one blank before each further
// attribute, "/>" at its end; "&", "<" and '"' in the values as entity references.
QString ArmElementLine(const TArmInfo &arm);

// The packet's head as the lines the server knows, separated by "\r\n": declaration, dataPacket
// with its version attribute (the worker spells it "version", the main program's export
// "Version"), Name, ProgramFullVersion, NumXOQ, NumARM and DateOfCreate ("DD.MM.YYYY"), the arm
// line and the closing tag.
QString UploadPacketHead(const QString &programVersion, const QString &xoqn, qint32 numLocale, const QDate &today,
                         const TArmInfo &arm, const QString &versionAttribute = QStringLiteral("version"));

// Writes the packet to a device as the carnets are read: the head at once, the rows in pieces of
// about 16 KiB as they are added, the end at finish(). Nothing more of it is held.
class TUploadPacket
{
public:
    // Parses the head (UploadPacketHead) and writes it; raises platform::Exception when it is no
    // XML. The worker's packet has every "&amp;#xA;" turned into "&#xA;"; the export's is written
    // as the XML writer makes it (asWritten).
    TUploadPacket(const QString &head, QIODevice &out, bool asWritten = false);
    ~TUploadPacket();
    TUploadPacket(const TUploadPacket &) = delete;
    TUploadPacket &operator=(const TUploadPacket &) = delete;

    // The row of the source's current carnet with the commodity elements of its goods. Raises
    // platform::Exception, leaving the packet unusable; a failure up to the currency attribute
    // raises "error 01".
    void addCarnet(TPacketSource &source);
    // Closes the document.
    void finish();

    int rowCount() const { return rows_; }

    // A failed commodity raises its message followed by the text last converted (the export's
    // message, so the log tells which goods text could not be written).
    void setNoteGoodsText(bool note) { noteGoodsText_ = note; }

private:
    struct Writer;
    // Hands what was written on to the device: all of it, or only once a piece is full.
    void flush(bool all);

    std::unique_ptr<Writer> writer_;
    bool noteGoodsText_ = false;
    int rows_ = 0;
};

// The packet of the day written to out as it is read; the number of carnets in it (0: the day has
// none, and what was written is not to be sent). Raises platform::Exception; carnetFailed hears
// the message of a failed carnet before it raises.
int WriteUploadPacket(QIODevice &out, const platform::SqlConnection &connection, qint32 day,
                      const QString &programVersion, const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                      const std::function<void(const QString &message)> &carnetFailed = {},
                      const QDate &today = QDate::currentDate());

// The first day from day on (LastDate) that holds a carnet that is not a project: the next day to
// upload; invalid when there is none. Raises on a database failure.
QVariant NextUploadDay(const platform::SqlConnection &connection, qint32 day);

// The day query: all columns of the carnets that are not projects whose LastDate is the day (day 0:
// every carnet that is not a project), latest first.
QString UploadDaySql(qint32 day);

// The packet of the day from the connection's database; empty when the day has no carnet.
// Raises platform::Exception; carnetFailed hears the message of a failed carnet before it raises.
QByteArray BuildUploadPacket(const platform::SqlConnection &connection, qint32 day, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(const QString &message)> &carnetFailed = {},
                             const QDate &today = QDate::currentDate());

// The export's query: all carnets that are not projects, newest issue date first.
QString ExportPacketSql();

// The export file's packet over all carnets that are not projects, newest issue date first, with
// the main program's differences: the root's "Version" attribute, the text as written, a failed
// goods row naming its text. beforeRow(done, total) is called before each carnet (the main window
// keeps painting and shows progress there). Empty when there is no such carnet. Raises
// platform::Exception.
QByteArray BuildExportPacket(const platform::SqlConnection &connection, const QString &programVersion,
                             const QString &xoqn, qint32 numLocale, const TArmInfo &arm,
                             const std::function<void(int done, int total)> &beforeRow = {},
                             const QDate &today = QDate::currentDate());
