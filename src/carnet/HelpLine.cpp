/*
 * Keeps two independent texts, each with an optional sink; a setter stores the text and then
 * passes it to the sink, if one is installed.
 */
#include "carnet/HelpLine.h"

namespace {

struct Line
{
    QString text;
    std::function<void(const QString &)> sink;

    void set(const QString &value)
    {
        text = value;
        if (sink)
            sink(value);
    }
};

Line &helpLine()
{
    static Line line;
    return line;
}

Line &statusLine()
{
    static Line line;
    return line;
}

} // namespace

void SetHelpLine(const QString &text)
{
    helpLine().set(text);
}

QString HelpLineText()
{
    return helpLine().text;
}

void SetStatusText(const QString &text)
{
    statusLine().set(text);
}

QString StatusText()
{
    return statusLine().text;
}

void SetHelpLineSink(std::function<void(const QString &)> sink)
{
    // Installing a sink does not replay the text already kept; the sink receives the next one set.
    helpLine().sink = std::move(sink);
}

void SetStatusTextSink(std::function<void(const QString &)> sink)
{
    statusLine().sink = std::move(sink);
}

QString NotAvailableText()
{
    return QStringLiteral("Эта функция ещё не доступна");
}

void SetWaitProgress(qint64 done, qint64 total)
{
    // Adding one byte less than a megabyte rounds up: 1 byte gives 1, 1048577 bytes give 2, and 0
    // stays 0.
    const auto megabytes = [](qint64 bytes) { return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024)); };
    SetStatusText(QStringLiteral("Ожидайте... %1 из %2 МБ").arg(megabytes(done), megabytes(total)));
}
