/*
 * Turns prepared pages into plain text and checks that text against a kept copy. What
 * reportDisplayList returns is the form compareWithKeptDisplayList takes as its actual text, and
 * an empty result from the latter means agreement. Numbers are fixed to two decimals and item text
 * is escaped onto one line, so equal layouts give equal text and a line number in the message
 * leads to one page heading or item.
 */
#include "support/ReportDisplayList.h"

#include "platform/RtfReader.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

const char *kindName(platform::ReportObject::Kind kind)
{
    switch (kind) {
    case platform::ReportObject::Memo: return "memo";
    case platform::ReportObject::Rich: return "rich";
    case platform::ReportObject::Line: return "line";
    case platform::ReportObject::Shape: return "shape";
    }
    return "?";
}

// Fixed notation with two decimals hides smaller differences: 12.3 and 12.304 both become 12.30.
QString mm(double value)
{
    return QString::number(value, 'f', 2);
}

QString quoted(QString text)
{
    // Backslashes are doubled first; done after the quotes, this step would also double the
    // backslashes that the quote step had just added.
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('"'), QLatin1String("\\\""));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QChar::LineSeparator, QLatin1String("\\n"));
    text.replace(QChar::ParagraphSeparator, QLatin1String("\\n"));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

QString reportDisplayList(const platform::PreparedPages &pages)
{
    QString out;
    for (int p = 0; p < pages.size(); ++p) {
        const platform::PreparedPage &page = pages.at(p);
        out += QStringLiteral("page %1 of %2: %3 %4x%5\n")
                   .arg(p + 1)
                   .arg(pages.size())
                   .arg(page.templatePage, mm(page.paperWidth), mm(page.paperHeight));
        for (const platform::PreparedItem &item : page.items) {
            // One arg() call with all six strings fills the markers in a single pass, so an item
            // name such as "%3" is copied as it stands and not replaced by a later value.
            QString line = QStringLiteral("  %1 %2 at %3,%4 size %5x%6")
                               .arg(QLatin1String(kindName(item.kind)), item.name, mm(item.rect.x()), mm(item.rect.y()),
                                    mm(item.rect.width()), mm(item.rect.height()));
            if (item.frame)
                line += QStringLiteral(" frame");
            if (item.kind == platform::ReportObject::Memo || item.kind == platform::ReportObject::Rich) {
                line += QStringLiteral(" %1 %2pt").arg(item.fontFamily).arg(item.fontSize);
                if (item.bold)
                    line += QStringLiteral(" bold");
                const QString text = item.kind == platform::ReportObject::Rich ? platform::rtfToPlainText(item.rtf) : item.text;
                line += QLatin1Char(' ') + quoted(text);
            }
            out += line + QLatin1Char('\n');
        }
    }
    return out;
}

QString compareWithKeptDisplayList(const QString &name, const QString &actual)
{
    const QString kept = qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/print/") + name
                         + QStringLiteral(".txt");
    // Returns before any comparison, so an update run reports only a failed write. The variable
    // counts as set even when its value is empty or 0.
    if (qEnvironmentVariableIsSet("PELMARO_UPDATE_FIXTURES")) {
        QDir().mkpath(QFileInfo(kept).absolutePath());
        return writeTestFile(kept, actual.toUtf8()) ? QString() : QStringLiteral("cannot write %1").arg(kept);
    }
    const QString expected = QString::fromUtf8(readTestFile(kept));
    if (expected == actual)
        return {};
    const QString fresh = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name + QStringLiteral(".txt");
    writeTestFile(fresh, actual.toUtf8());
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList e = expected.split(QLatin1Char('\n'));
    QString page;
    // Runs to the end of the longer list; value() gives an empty string past the end of the
    // shorter one.
    for (int i = 0; i < std::max(a.size(), e.size()); ++i) {
        const QString left = e.value(i), right = a.value(i);
        if (right.startsWith(QLatin1String("page ")))
            page = right;
        if (left != right)
            return QStringLiteral("display list %1 differs at line %2 (%3)\n  kept:    %4\n  printed: %5\ndiff %6 %7\n"
                                  "(a wanted change: run the test with PELMARO_UPDATE_FIXTURES=1 to keep the new list)")
                .arg(name)
                .arg(i + 1)
                .arg(page, left, right, kept, fresh);
    }
    // Reached when the texts differ but no pair of lines does: "a" and "a\n" split into one and
    // two lines, and the absent second line reads as empty, like the real one.
    return QStringLiteral("display list %1 differs").arg(name);
}
