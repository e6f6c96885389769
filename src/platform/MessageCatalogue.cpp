#include "platform/MessageCatalogue.h"

#include "platform/ProgramFolder.h"
#include "platform/XmlDepth.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QXmlStreamReader>

namespace platform {

namespace {

// "0x..." is hexadecimal, anything else decimal.
bool parseId(QStringView text, quint32 &id)
{
    text = text.trimmed();
    bool ok = false;
    if (text.startsWith(u"0x", Qt::CaseInsensitive))
        id = text.mid(2).toUInt(&ok, 16);
    else
        id = text.toUInt(&ok, 10);
    return ok;
}

} // namespace

QString messageCataloguePath()
{
    return dataFolder() + QStringLiteral("/XoqRussiaMessages.xml");
}

namespace {

// Every text of the catalogue by id (the first of an id counts); false when the file is missing,
// unreadable or not a well-formed catalogue.
bool readCatalogue(const QString &path, QHash<quint32, QString> &texts)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // Text with child elements is gathered recursively by the stream reader.
    if (!xmlDepthError(bytes).isEmpty())
        return false;
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"messages")
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"message") {
            xml.skipCurrentElement();
            continue;
        }
        quint32 messageId = 0;
        const bool idOk = parseId(xml.attributes().value(QStringLiteral("id")), messageId);
        const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        if (idOk && !texts.contains(messageId))
            texts.insert(messageId, text);
    }
    // A damaged file answers nothing, rather than whatever happened to precede the damage.
    while (!xml.atEnd())
        xml.readNext();
    return !xml.hasError();
}

} // namespace

QString lookupMessage(const QString &path, quint32 id) noexcept
{
    try {
        QHash<quint32, QString> texts;
        if (!readCatalogue(path, texts))
            return QString();
        return texts.value(id);
    } catch (...) {
        return QString();
    }
}

QString cachedMessage(const QString &path, quint32 id) noexcept
{
    try {
        static QMutex mutex;
        static QString loadedPath;
        static bool loaded = false;
        static QHash<quint32, QString> texts;
        QMutexLocker lock(&mutex);
        if (!loaded || loadedPath != path) {
            texts.clear();
            if (!readCatalogue(path, texts))
                texts.clear();
            loadedPath = path;
            loaded = true;
        }
        return texts.value(id);
    } catch (...) {
        return QString();
    }
}

} // namespace platform
