/*
 * Decides whether an answer is a refusal by streaming through its XML once and counting depth: the
 * root settles the question, and the first message directly below it supplies the reason, which
 * GetErrorFromServer passes on.
 */
#include "store/ServerAnswer.h"

#include "platform/Exception.h"
#include "platform/XmlDepth.h"

#include <QXmlStreamReader>

namespace store {

QString AuthFailedMessage(const QString &answer)
{
    const QString tooDeep = platform::xmlDepthError(answer);
    if (!tooDeep.isEmpty())
        throw platform::Exception(tooDeep);
    QXmlStreamReader reader(answer);
    reader.setNamespaceProcessing(false);
    int depth = 0;
    bool authfailed = false;
    bool messageSeen = false;
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                const QXmlStreamAttributes attributes = reader.attributes();
                authfailed = reader.name() == QLatin1String("dataPacket") && attributes.hasAttribute(QStringLiteral("name"))
                             && attributes.value(QStringLiteral("name")) == QLatin1String("authfailed");
            } else if (depth == 2 && authfailed && !messageSeen && reader.name() == QLatin1String("message")) {
                messageSeen = true;
                text = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText consumes the end element itself, so the branch below does not
                // see it; without this step the next sibling would be counted at depth 3.
                --depth; // the reader is on the message's end now
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // The loop reads on after the reason is found, so an answer broken further on raises instead
    // of giving it.
    if (reader.hasError())
        throw platform::Exception(QStringLiteral("%1 (строка %2, столбец %3)")
                                      .arg(reader.errorString())
                                      .arg(reader.lineNumber())
                                      .arg(reader.columnNumber()));
    if (!authfailed)
        return QString();
    // An empty reason would read as no refusal, hence the space.
    return text.isEmpty() ? QStringLiteral(" ") : text;
}

void GetErrorFromServer(const QString &answer, QString &text)
{
    text.clear();
    text = AuthFailedMessage(answer);
}

} // namespace store
