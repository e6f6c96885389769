#pragma once
// What the Word document reader and the template writer share: the WordprocessingML namespace,
// the document body's part and the refusal of a legacy binary file.
#include "platform/DocxDocument.h"

#include <QDir>
#include <QString>

namespace platform::docx {

inline const QString kW = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString kDocumentPart = QStringLiteral("word/document.xml");

inline QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

inline EDocxError legacyError(const QString &path)
{
    return EDocxError(QStringLiteral("Файл \"%1\" - документ Word старого формата (.doc). "
                                     "Нужен документ в формате .docx")
                          .arg(nativePath(path)));
}

} // namespace platform::docx
