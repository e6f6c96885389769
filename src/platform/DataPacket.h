#pragma once
// The XML data packet of a client dataset, read and written.
//
//   <?xml version="1.0" encoding="UTF-8" standalone="yes"?>
//   <DATAPACKET Version="2.0" Ver="3">
//     <METADATA><FIELDS>
//       <FIELD attrname="part" fieldtype="i2"/>
//       <FIELD attrname="u" fieldtype="nested"><FIELDS>...</FIELDS><PARAMS/></FIELD>
//     </FIELDS><PARAMS/></METADATA>
//     <ROWDATA><ROW part="1"><u><ROWu kFIO="..."/></u></ROW></ROWDATA>
//   </DATAPACKET>
//
// Values are ROW attributes named after the fields; an absent attribute is null. Text forms:
// integers in decimal, booleans "TRUE"/"FALSE", r8 with "." (read also with ","), dates
// "yyyyMMdd", times "hh:mm:sszzz", date-times "yyyyMMddThh:mm:sszzz" (the reader also takes
// ISO dashes, a "." before the milliseconds and shorter times), Text and WideText blobs as
// their text, other blobs in Base64. The rows of a nested field are child elements of the ROW,
// one element named after the field holding one "ROW"+name element per detail row.
//
// Reading accepts attributes in any order, a packet without XML declaration or encoding,
// code page 1251 content (declared windows-1251, or undeclared bytes that are not UTF-8),
// character references, unknown field types (kept as text) and unknown elements (skipped).
// Rows carrying a RowState (a saved change log) are applied, so the result is the data as the
// writer saw it: flag 2 (deleted) drops the row; a row with flag 8 (modified) replaces the fields
// it carries in the row before it when that one carries flag 1 (original); 4 (inserted), 64
// and 0 are plain rows. CHANGE_LOG and DATASET_DELTA params are dropped for the same reason.
#include "platform/Exception.h"
#include "platform/FieldDef.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QVariant>
#include <QVector>

namespace platform {

// One record: a value per field (nested fields hold no value) and, per field, the rows of the
// nested detail (empty for other fields). `id` identifies the record for bookmarks.
struct DataRow
{
    quint64 id = 0;
    QVector<QVariant> values;
    QVector<QList<DataRow>> nested;
};

// A fresh record identity (never 0), unique in the process.
quint64 newRowId();

struct DataPacket
{
    QList<FieldDef> fields;
    QList<DataRow> rows;           // ids are set by the reader
    PacketAttributes params;       // the top-level PARAMS
    PacketAttributes attributes;   // DATAPACKET attributes other than Version (the system's Ver)
};

// The error every packet that cannot be read raises.
PELMARO_EXCEPTION(EDataPacketError, Exception);

// Parses a packet; raises EDataPacketError with a description of the fault.
DataPacket readDataPacket(const QByteArray &xml);

// Writes a packet in UTF-8 with the XML declaration and Version="2.0" followed by the extra
// attributes. Characters XML 1.0 cannot carry (controls other than tab, CR, LF) are left out.
QByteArray writeDataPacket(const DataPacket &packet);
// The same written to a device as it is made (a failing device raises EDataPacketError).
void writeDataPacket(const DataPacket &packet, QIODevice &out);

} // namespace platform
