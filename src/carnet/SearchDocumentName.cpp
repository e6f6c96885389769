/*
 * Builds a file name from search conditions and a date. Each value is cleaned of characters a file
 * name cannot hold, the remaining conditions are joined and shortened, and the date and extension
 * are added last, so shortening never touches them.
 */
#include "carnet/SearchDocumentName.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Applies to the joined conditions before the ellipsis is added, so the text in brackets can reach
// 81 characters.
constexpr qsizetype kMaxConditionsLength = 80;

QString fileNameText(const QString &text)
{
    static const QRegularExpression unsafe(QStringLiteral(R"([/\\:*?"<>|\x00-\x1F\x7F]+)"));
    QString out = text;
    // A run of forbidden characters becomes one blank, and simplified() then trims and merges
    // blanks: "a/b:  c" gives "a b c".
    out.replace(unsafe, QStringLiteral(" "));
    return out.simplified();
}

} // namespace

QString SearchDocumentFileName(const QList<QPair<QString, QString>> &conditions, const QDate &day)
{
    QStringList parts;
    for (const auto &[name, value] : conditions) {
        const QString v = fileNameText(value);
        if (!v.isEmpty())
            parts << fileNameText(name + QLatin1Char(' ') + v);
    }
    QString searched = parts.join(QStringLiteral("; "));
    if (searched.size() > kMaxConditionsLength) {
        searched.truncate(kMaxConditionsLength);
        const qsizetype blank = searched.lastIndexOf(QLatin1Char(' '));
        // Cuts at the last blank only if that keeps more than 40 characters. A blank at 75
        // shortens the text to 75; with the last blank at 30, the cut stays at 80 inside the word,
        // so one long word does not cost most of the text.
        if (blank > kMaxConditionsLength / 2)
            searched.truncate(blank);
        searched = searched.trimmed() + QStringLiteral("…");
    }
    QString name = QStringLiteral("Поиск карнетов");
    if (!searched.isEmpty())
        name += QStringLiteral(" (") + searched + QLatin1Char(')');
    return name + QLatin1Char(' ') + day.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".docx");
}
