#include "platform/XmlDepth.h"

#include "platform/Exception.h"

#include <QXmlStreamReader>

namespace platform {

namespace {

// Line of the first element deeper than the bound, or 0.
qint64 tooDeepAt(QXmlStreamReader &reader)
{
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxXmlDepth)
                return reader.lineNumber();
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return 0;
}

QString depthText(qint64 line)
{
    return line == 0 ? QString()
                     : QStringLiteral("вложенность XML глубже %1 уровней (строка %2)").arg(kMaxXmlDepth).arg(line);
}

template<typename Text>
bool setContentBounded(QDomDocument &document, const Text &xml, QString *error, int *line, int *column)
{
    QXmlStreamReader reader(xml);
    if (const qint64 at = tooDeepAt(reader)) {
        document.clear();
        if (error)
            *error = depthText(at);
        if (line)
            *line = int(at);
        if (column)
            *column = 0;
        return false;
    }
    return document.setContent(xml, false, error, line, column);
}

} // namespace

QString xmlDepthError(const QByteArray &xml)
{
    QXmlStreamReader reader(xml);
    return depthText(tooDeepAt(reader));
}

QString xmlDepthError(const QString &xml)
{
    QXmlStreamReader reader(xml);
    return depthText(tooDeepAt(reader));
}

bool setXmlContent(QDomDocument &document, const QByteArray &xml, QString *error, int *line, int *column)
{
    return setContentBounded(document, xml, error, line, column);
}

bool setXmlContent(QDomDocument &document, const QString &xml, QString *error, int *line, int *column)
{
    return setContentBounded(document, xml, error, line, column);
}

namespace {

template <typename Text>
QDomDocument parsed(const Text &xml, const QString &what)
{
    QDomDocument document;
    QString error;
    int line = 0;
    int column = 0;
    if (!setXmlContent(document, xml, &error, &line, &column))
        throw Exception((what.isEmpty() ? QString() : what + QStringLiteral(": "))
                        + QStringLiteral("%1 (строка %2, столбец %3)").arg(error).arg(line).arg(column));
    return document;
}

} // namespace

QDomDocument parseXml(const QByteArray &xml, const QString &what)
{
    return parsed(xml, what);
}

QDomDocument parseXml(const QString &xml, const QString &what)
{
    return parsed(xml, what);
}

} // namespace platform
