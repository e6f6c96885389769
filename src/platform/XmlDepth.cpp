/*
 * Checks XML in two passes before a DOM is built from it. XmlAttributeScan first counts attributes
 * on the raw text; then a stream reader walks the tokens, tracking depth and, when a budget is
 * given, charging what each node would cost. Only a document that gets through both reaches
 * QDomDocument::setContent(), which parses it again from the start. The xmlDepthError() functions
 * run the same passes without a budget, and parseXml() turns a refusal or a parse error into an
 * exception.
 */
#include "platform/XmlDepth.h"

#include "platform/BuildBudget.h"
#include "platform/Exception.h"

#include <QIODevice>
#include <QXmlStreamReader>

namespace platform {

// The state lives in members, so a tag may begin in one piece and end in another. For <a x="1=2"
// y='3'> it counts 2, since the '=' inside the quotes is passed over.
template<typename Unit>
void XmlAttributeScan::scan(const Unit *data, qsizetype size)
{
    for (qsizetype i = 0; i < size && tooManyAt_ == 0; ++i) {
        // A byte above 0x7F may be sign-extended here, but the result still equals none of the
        // characters compared below.
        const char16_t c = char16_t(data[i]);
        if (c == u'\n') {
            ++line_;
        } else if (c == u'<') {
            // Tested before the quotes, so a '<' starts a new count even inside a quoted value,
            // and an unbalanced quote cannot hide the tags after it.
            inTag_ = true;
            quote_ = 0;
            equals_ = 0;
        } else if (!inTag_) {
            continue;
        } else if (quote_ != 0) {
            if (c == quote_)
                quote_ = 0;
        } else if (c == u'"' || c == u'\'') {
            quote_ = c;
        } else if (c == u'>') {
            inTag_ = false;
        } else if (c == u'=' && ++equals_ > kMaxXmlAttributes) {
            // Reached at the 1025th '=' of a tag. A nonzero line also ends the loop, and later
            // feeds then scan nothing.
            tooManyAt_ = line_;
        }
    }
}

void XmlAttributeScan::feed(QByteArrayView bytes)
{
    // The encoding is settled from the first piece alone. The decoder is kept between calls
    // because a piece may end in the middle of a character.
    if (!started_) {
        started_ = true;
        // '<', '=', quotes and line ends are single bytes in UTF-8 and the 8-bit encodings; a
        // document in UTF-16 or UTF-32 is scanned as the characters Qt will see.
        const auto encoding = QStringConverter::encodingForData(bytes, u'<');
        if (encoding && *encoding != QStringConverter::Utf8 && *encoding != QStringConverter::Latin1
            && *encoding != QStringConverter::System)
            wide_.emplace(*encoding);
    }
    if (wide_) {
        const QString text = wide_->decode(bytes);
        scan(text.utf16(), text.size());
    } else {
        scan(bytes.data(), bytes.size());
    }
}

void XmlAttributeScan::feed(QStringView text)
{
    started_ = true;
    scan(text.utf16(), text.size());
}

QString xmlAttributeError(const XmlAttributeScan &scan)
{
    return scan.tooManyAt() == 0
               ? QString()
               : QStringLiteral("у элемента XML больше %1 атрибутов (строка %2)").arg(kMaxXmlAttributes).arg(scan.tooManyAt());
}

QString xmlAttributeError(QIODevice &device)
{
    XmlAttributeScan scan;
    // The scan begins at the current position, which need not be 0, and returns there. The device
    // must support seeking for that.
    const qint64 start = device.pos();
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    for (;;) {
        // A read error ends the loop just as the end of the data does; what was scanned up to then
        // decides the result.
        const qint64 got = device.read(chunk.data(), chunk.size());
        if (got <= 0 || (scan.feed(QByteArrayView(chunk.constData(), got)), scan.tooManyAt() != 0))
            break;
    }
    device.seek(start);
    return xmlAttributeError(scan);
}

namespace {

// A line of 0 means no fault, so whoever reports one has to set a line of at least 1.
struct BoundsFault
{
    QString text;
    qint64 line = 0;
};

// What Qt's DOM builds for the token the reader is at, charged to the budget; false past it.
bool chargeDomNode(QXmlStreamReader &reader, BuildBudget &budget)
{
    using namespace buildLimit;
    switch (reader.tokenType()) {
    case QXmlStreamReader::StartElement: {
        const QXmlStreamAttributes attributes = reader.attributes();
        qint64 characters = reader.qualifiedName().size();
        for (const QXmlStreamAttribute &a : attributes)
            characters += a.qualifiedName().size() + a.value().size();
        // An element with 2 attributes costs kDomElementItems + kDomAttributeTableItems + 2 *
        // kDomAttributeItems; one without attributes is not charged for the table.
        const qint64 items = kDomElementItems
                             + (attributes.isEmpty() ? 0 : kDomAttributeTableItems + attributes.size() * kDomAttributeItems);
        return budget.take(characters, items);
    }
    case QXmlStreamReader::Characters:
    case QXmlStreamReader::Comment:
    case QXmlStreamReader::EntityReference:
        return budget.take(reader.text().size(), kDomNodeItems);
    case QXmlStreamReader::ProcessingInstruction:
        return budget.take(reader.processingInstructionTarget().size() + reader.processingInstructionData().size(),
                           kDomNodeItems);
    case QXmlStreamReader::DTD:
        return budget.take(reader.text().size(),
                           kDomNodeItems
                               * (1 + reader.entityDeclarations().size() + reader.notationDeclarations().size()));
    // End tags and the document's start and end add no node of their own.
    default:
        return true;
    }
}

// The first element deeper than the bound, or (with a budget) the first node past what a DOM of
// the document may build; an empty fault when there is none.
BoundsFault streamFault(QXmlStreamReader &reader, BuildBudget *budget)
{
    // The root element is at depth 1, so 256 levels pass and the 257th is refused. Malformed XML
    // also ends the loop, with no fault returned, and is left for the real parser to report.
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement && ++depth > kMaxXmlDepth)
            return {QStringLiteral("вложенность XML глубже %1 уровней (строка %2)")
                        .arg(kMaxXmlDepth)
                        .arg(reader.lineNumber()),
                    reader.lineNumber()};
        if (token == QXmlStreamReader::EndElement)
            --depth;
        if (budget && !chargeDomNode(reader, *budget))
            return {budget->message(), qMax(reader.lineNumber(), qint64(1))};
    }
    return {};
}

// The attribute bound first: Qt would spend its quadratic time on the attributes before the
// depth pass reached the next element. With a budget, also what the DOM would build.
template<typename Text>
BoundsFault boundsFault(const Text &xml, BuildBudget *budget = nullptr)
{
    XmlAttributeScan scan;
    scan.feed(xml);
    if (scan.tooManyAt() != 0)
        return {xmlAttributeError(scan), scan.tooManyAt()};
    QXmlStreamReader reader(xml);
    return streamFault(reader, budget);
}

template<typename Text>
bool setContentBounded(QDomDocument &document, const Text &xml, QString *error, int *line, int *column)
{
    // A new budget for each document, so earlier ones do not count against it.
    BuildBudget budget(QStringLiteral("Документ XML"), buildLimit::kXmlDocument);
    const BoundsFault fault = boundsFault(xml, &budget);
    // The document is cleared so that a refused text does not leave old content in it. The column
    // is set to 0 because the passes track only lines.
    if (fault.line != 0) {
        document.clear();
        if (error)
            *error = fault.text;
        if (line)
            *line = int(fault.line);
        if (column)
            *column = 0;
        return false;
    }
    return document.setContent(xml, false, error, line, column);
}

} // namespace

QString xmlDepthError(const QByteArray &xml)
{
    // With no budget given, only attributes and depth are checked.
    return boundsFault(xml).text;
}

QString xmlDepthError(const QString &xml)
{
    return boundsFault(xml).text;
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
    // Both a refusal and a parse error arrive here; a refusal shows column 0.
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
