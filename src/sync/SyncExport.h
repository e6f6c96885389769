#pragma once
// The synchronisation view's "В файл": every carnet that is not a project, as the upload packet,
// in a zip archive (one member sync.xml) enciphered with the chamber key, written to the file the
// user chooses (send/ and a dated name proposed). The packet goes row by row through the deflater
// and the cipher into a temporary file, so the memory it takes does not grow with the carnets;
// the temporary file becomes the chosen file by a rename. Nothing in the database changes. The
// view calls TSyncExport::aSaveToFileExecute() from its action and passes its log writer.
#include "carnet/CarnetServices.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

struct TArmInfo;

namespace platform {
class SqlConnection;
}

// The export packet over all carnets that are not projects, newest issue date first, given to
// sink piece by piece: the same text as the upload packet's builder makes of all of them at once
// (the root's "Version" attribute, the text as written, a failed goods row naming its text).
// beforeRow(done, total) is called before each carnet. Returns the number of carnets; with none,
// the pieces given hold the head alone. Raises platform::Exception and whatever sink raises.
int WriteExportPacket(const platform::SqlConnection &connection, const QString &programVersion, const QString &xoqn,
                      qint32 numLocale, const TArmInfo &arm, const std::function<void(const QByteArray &)> &sink,
                      const std::function<void(int done, int total)> &beforeRow = {},
                      const QDate &today = QDate::currentDate());

class TSyncExport
{
public:
    // log appends one line to the view's log.
    TSyncExport(const TCarnetServices &services, std::function<void(const QString &)> log);

    // Called now and then with the number of carnets done and the total (the view shows
    // progress). The packet is built off the window's thread on a connection of its own, so the
    // window answers meanwhile.
    std::function<void(int done, int total)> onProgress;

    // The export. Never raises: failures go to the event log and the view's log, which ends
    // with "Работа завершена." on every path. True when the file was written.
    bool aSaveToFileExecute(const QDate &today = QDate::currentDate());

    // The packet over all carnets in memory; empty when there is none or the building failed
    // (logged).
    QByteArray GetXMLData(const QDate &today = QDate::currentDate());

    // "ATA_<xoqn>_<NumLocale in two digits>_<yyyy.MM.dd>_x.zip.cod"
    static QString ProposedFileName(const QDate &today);
    // The save dialog's filter.
    static QString FileFilter();
    // The file the export is written into before it becomes the chosen file (in send/); a leftover
    // of an export cut off by a kill is removed by the next export.
    static QString TemporaryFileName();

private:
    // The packet given to sink; the number of carnets, 0 when there is none or the building
    // failed (logged). What sink raises goes on to the caller.
    int writePacket(const std::function<void(const QByteArray &)> &sink, const QDate &today);

    TCarnetServices services_;
    std::function<void(const QString &)> log_;
};
