#pragma once
// The import of a data packet (the upload packet format, as the server's restore data brings it)
// into the working copy data/temp.sqb. The packet is read as a stream, so memory stays flat
// whatever its size. A run imports into one transaction with a savepoint per carnet: a carnet
// that fails leaves nothing of itself, the ones before it are committed with the rest of the run
// before the reply, and the next run starts at it. A packet that turns out not to be well-formed
// (or nested deeper than kMaxDepth) leaves nothing of the run.
#include "platform/SqlConnection.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class TRollback
{
public:
    // Deepest element nesting the packet and the language dictionary may have.
    static constexpr int kMaxDepth = 256;

    // Opens data/temp.sqb, checks that the packet starts as XML with a document element and reads
    // data/Language.cod (plain XML); raises when a file is missing or not well-formed.
    explicit TRollback(const QString &dataFile);
    ~TRollback();
    TRollback(const TRollback &) = delete;
    TRollback &operator=(const TRollback &) = delete;

    // Imports the carnets from the child position start of the packet's document element on:
    // -1 when every element was handled, else the position of the carnet that failed (nothing of
    // it stays). A run from 0 also stores the packet's last known change as the option lastChange.
    // Raises (nothing of the run kept) when the packet is not well-formed.
    int Rollback(int start);

    // The larger of the two day numbers; a missing one counts as 0.
    static qint64 LastDateOf(std::optional<qint64> created, std::optional<qint64> modified);

    // The day number of a packet date "DD.MM.YYYY" (day, month and year are the first three words
    // over "." and blank); raises platform::EConvertError when they make no date.
    static qint64 PacketDate(QStringView text);

private:
    void storeLastKnownChange(const std::optional<QString> &value);

    QString dataFile_;
    platform::SqlConnection connection_;
    bool haveRowData_ = false;
    QList<QPair<qint64, QString>> languages_; // LangId and Language of the dictionary, in order
};
