#include "platform/MessageCatalogue.h"

#include "platform/ProgramFolder.h"
#include "platform/XmlDepth.h"

#include <QFile>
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

QString lookupMessage(const QString &path, quint32 id) noexcept
{
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = file.readAll();
        // Text with child elements is gathered recursively by the stream reader.
        if (!xmlDepthError(bytes).isEmpty())
            return QString();
        QXmlStreamReader xml(bytes);
        if (!xml.readNextStartElement() || xml.name() != u"messages")
            return QString();
        QString found;
        bool haveIt = false;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"message") {
                xml.skipCurrentElement();
                continue;
            }
            quint32 messageId = 0;
            const bool idOk = parseId(xml.attributes().value(QStringLiteral("id")), messageId);
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (idOk && messageId == id && !haveIt) {
                found = text;
                haveIt = true;
            }
        }
        // A damaged file answers nothing, rather than whatever happened to precede the damage.
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            return QString();
        return found;
    } catch (...) {
        return QString();
    }
}

} // namespace platform
