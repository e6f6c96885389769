#include "globals/SecretMasking.h"

#include "globals/HttpsClient.h"

#include <QMutex>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

const QString kMask = QStringLiteral("***");
// The query keys whose values are secret: the chamber key of the exchange query, the key and the
// expert's password of the project query.
const char *const kSecretKeys[] = {"xoqk", "authKey", "expertPassword"};
constexpr qsizetype kShortestHiddenValue = 4;

QMutex secretsMutex;
QStringList &secretForms()
{
    static QStringList forms; // longest first
    return forms;
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Where a key's value ends: at the closing quote when it is quoted, else at the first character
// that ends a query value in a URL, a form body or a markup text.
qsizetype valueEnd(const QString &text, qsizetype from)
{
    if (from < text.size() && (text[from] == QLatin1Char('"') || text[from] == QLatin1Char('\''))) {
        const qsizetype close = text.indexOf(text[from], from + 1);
        return close < 0 ? text.size() : close;
    }
    static const QString stops = QStringLiteral("&;\"'<>");
    qsizetype end = from;
    while (end < text.size() && !stops.contains(text[end]) && !text[end].isSpace())
        ++end;
    return end;
}

// Masks the values of one key ("key=value", also "key = \"value\"" as an attribute).
void maskKeyValues(QString &text, const QString &key)
{
    qsizetype at = 0;
    while ((at = text.indexOf(key, at, Qt::CaseInsensitive)) >= 0) {
        const qsizetype after = at + key.size();
        if ((at > 0 && isNameCharacter(text[at - 1])) || (after < text.size() && isNameCharacter(text[after]))) {
            at = after;
            continue;
        }
        qsizetype equals = after;
        while (equals < text.size() && text[equals] == QLatin1Char(' '))
            ++equals;
        if (equals >= text.size() || text[equals] != QLatin1Char('=')) {
            at = after;
            continue;
        }
        qsizetype start = equals + 1;
        while (start < text.size() && text[start] == QLatin1Char(' '))
            ++start;
        const bool quoted = start < text.size() && (text[start] == QLatin1Char('"') || text[start] == QLatin1Char('\''));
        const qsizetype from = quoted ? start + 1 : start;
        const qsizetype end = valueEnd(text, start);
        if (end > from)
            text.replace(from, end - from, kMask);
        at = from + (end > from ? kMask.size() : 0);
    }
}

} // namespace

void HideSecretInLogs(const QString &value)
{
    if (value.size() < kShortestHiddenValue)
        return;
    const QByteArray bytes = value.toUtf8();
    QStringList forms = {value,
                         QString::fromLatin1(UrlEncode(bytes, true)),
                         QString::fromLatin1(UrlEncode(bytes, false)),
                         QString::fromLatin1(QUrl::toPercentEncoding(value)),
                         value.toHtmlEscaped()};
    const QMutexLocker lock(&secretsMutex);
    QStringList &known = secretForms();
    for (const QString &form : std::as_const(forms))
        if (!known.contains(form))
            known << form;
    std::stable_sort(known.begin(), known.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

QString MaskSecrets(const QString &text)
{
    QString masked = text;
    for (const char *key : kSecretKeys)
        maskKeyValues(masked, QLatin1String(key));
    QStringList forms;
    {
        const QMutexLocker lock(&secretsMutex);
        forms = secretForms();
    }
    for (const QString &form : std::as_const(forms))
        masked.replace(form, kMask);
    return masked;
}
