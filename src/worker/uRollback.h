#pragma once
// The import of a data packet (the upload packet format, as the server's restore data brings it)
// into the working copy data/temp.sqb: one carnet with its goods per transaction, so that a run
// that fails on a carnet leaves the ones before it in place and the next run starts at it.
#include "platform/SqlConnection.h"

#include <QDomDocument>
#include <QString>

#include <optional>

class TRollback
{
public:
    // Opens data/temp.sqb and loads the packet and data/Language.cod (plain XML); raises when a
    // file is missing or not well-formed.
    explicit TRollback(const QString &dataFile);
    ~TRollback();
    TRollback(const TRollback &) = delete;
    TRollback &operator=(const TRollback &) = delete;

    // Imports the carnets from the child position start of the packet's document element on:
    // -1 when every element was handled, else the position of the carnet that failed (nothing of
    // it stays). A run from 0 also stores the packet's last known change as the option lastChange.
    int Rollback(int start);

    // The larger of the two day numbers; a missing one counts as 0.
    static qint64 LastDateOf(std::optional<qint64> created, std::optional<qint64> modified);

    // The day number of a packet date "DD.MM.YYYY" (day, month and year are the first three words
    // over "." and blank); raises platform::EConvertError when they make no date.
    static qint64 PacketDate(const QString &text);

private:
    void storeLastKnownChange();
    void importRow(const QDomElement &row, int position, const QDomElement &languages);

    platform::SqlConnection connection_;
    QDomDocument packet_;
    QDomDocument languages_;
};
