#pragma once
// The synchronisation view's "В файл": every carnet that is not a project, as the upload packet,
// zipped in memory (one member sync.xml), enciphered with the chamber key and written to the file
// the user chooses (send/ and a dated name proposed). Nothing in the database changes. The view
// calls TSyncExport::aSaveToFileExecute() from its action and passes its log writer.
#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>

class TDM;

class TSyncExport
{
public:
    // log appends one line to the view's log.
    TSyncExport(TDM &dm, std::function<void(const QString &)> log);

    // Called before each carnet with the number done and the total (the view shows progress);
    // the window's pending events are handled there as well, so it keeps painting.
    std::function<void(int done, int total)> onProgress;

    // The export. Never raises: failures go to the event log and the view's log, which ends
    // with "Работа завершена." on every path. True when the file was written.
    bool aSaveToFileExecute(const QDate &today = QDate::currentDate());

    // The packet over all carnets; empty when there is none or the building failed (logged).
    QByteArray GetXMLData(const QDate &today = QDate::currentDate());

    // "ATA_<xoqn>_<NumLocale in two digits>_<yyyy.MM.dd>_x.zip.cod"
    static QString ProposedFileName(const QDate &today);
    // The save dialog's filter.
    static QString FileFilter();

private:
    // Zips, enciphers and writes the packet where the user says; false when the user cancels.
    bool write(const QByteArray &packet, const QDate &today);

    TDM &dm_;
    std::function<void(const QString &)> log_;
};
