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

#include <functional>

namespace platform {
class SqlConnection;
}

class QSqlRecord;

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

// Builds the packet over the carnets of one day of the connection's Ccod.
class TUploadPacket
{
public:
    // Parses the head (UploadPacketHead); raises platform::Exception when it is no XML.
    explicit TUploadPacket(const QString &head);

    // The row of one Ccod record with the commodity elements of its goods (read from Gcod of
    // the same connection). Raises platform::Exception; a failure up to the currency attribute
    // raises "error 01".
    void addCarnet(const QSqlRecord &carnet, const platform::SqlConnection &connection);

    int rowCount() const { return rows_; }
    // The document's text, UTF-8. The worker's packet has every "&amp;#xA;" turned into "&#xA;";
    // the export's is used as written (asWritten).
    QByteArray text(bool asWritten = false) const;

    // A failed commodity raises its message followed by the text last converted (the export's
    // message, so the log tells which goods text could not be written).
    void setNoteGoodsText(bool note) { noteGoodsText_ = note; }

    struct Element
    {
        QString name;
        QList<QPair<QString, QString>> attributes; // in the order they are written
        QList<Element> children;
    };

private:
    bool standalone_ = false;
    bool noteGoodsText_ = false;
    Element root_; // dataPacket with arm and the rows
    int rows_ = 0;
};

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
