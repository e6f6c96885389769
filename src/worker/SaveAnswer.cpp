/*
 * Reduces an XML reply to one trimmed string, raising rather than returning a default.
 */
#include "worker/SaveAnswer.h"

#include "platform/Exception.h"
#include "platform/XmlDepth.h"

#include <QDomDocument>

QString SaveAnswerStatus(const QString &answer)
{
    const QDomDocument document = platform::parseXml(answer.toUtf8(), QStringLiteral("Ответ сервера на save"));
    const QDomElement status = document.documentElement().firstChildElement(QStringLiteral("status"));
    // An empty status element passes and yields an empty string.
    if (status.isNull())
        throw platform::Exception(QStringLiteral("В ответе сервера нет узла status"));
    return status.text().trimmed();
}
