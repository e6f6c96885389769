#pragma once
// Word documents in the Office Open XML format (.docx), as far as the system needs them.
//
// DocxDocument reads a document's top-level tables as cell texts, in one streaming pass over
// word/document.xml: nothing of the document is kept but those texts, and what an outside document
// may unpack and build is bounded (OfficePackage.h).
//
// Tables, rows and columns count from 1 as Word does.
#include "platform/Exception.h"

#include <QByteArray>
#include <QDomDocument>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTemporaryFile;

namespace platform {

class OfficeBudget;

// The file is no usable .docx package (missing, damaged, a legacy binary .doc, bad XML, past its
// bounds) or a table, row or cell does not exist.
PELMARO_EXCEPTION(EDocxError, Exception);

class DocxDocument
{
public:
    // Reads the package. A legacy binary Word file (.doc) is refused with its own message.
    void load(const QString &path);
    // The same from the package's bytes; path only names the file in messages.
    void loadFromBytes(const QByteArray &bytes, const QString &path = QString());
    // Called while loading after each table row read, with the count of rows read so far.
    void setProgress(std::function<void(int rows)> progress) { progress_ = std::move(progress); }

    // The top-level tables of the document body.
    int tableCount() const { return int(tables_.size()); }
    int rowCount(int table) const;
    int columnCount(int table, int row) const;
    QString cellText(int table, int row, int column) const;
    // One table as rows of cell texts.
    QList<QStringList> table(int table) const;

    // True when the bytes begin with the signature of a legacy binary Office file.
    static bool isLegacyBinary(const QByteArray &head);

private:
    QList<QList<QStringList>> tables_;
    std::function<void(int)> progress_;
};

} // namespace platform
