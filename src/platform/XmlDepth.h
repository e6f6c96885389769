#pragma once
// The bounds on XML nesting and on the attributes of one element that every reader of the
// system's documents applies (data packets, server answers, report templates, update package
// members, Word documents, layout files).
// A reader that recurses or builds a tree per level runs out of stack on a deep enough document,
// and Qt's DOM also frees its nodes recursively; the depth is checked by a stream pass that stops
// at the first element past it, so a hostile document costs next to nothing.
// Qt's stream reader checks each new attribute against all earlier ones of the element, so one
// element with a million attributes costs an hour; the attributes are therefore counted by a byte
// scan before Qt parses anything.
#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QStringDecoder>

#include <optional>

class QIODevice;

namespace platform {

// Far deeper than any document the system reads: a data packet nests about ten levels, a Word
// document a few dozen.
inline constexpr int kMaxXmlDepth = 256;

// Far more than any element of the system's documents carries (a data packet row has one per
// field, a few hundred at most).
inline constexpr int kMaxXmlAttributes = 1024;

// Counts the attributes of each start tag as the text is fed in pieces, in time linear in the
// text. From every '<' it counts the '=' outside quotes up to the next unquoted '>' (or the next
// '<', which no start tag may hold): for any tag Qt parses that is at least its number of
// attributes, whatever comes before it. (Comments and CDATA are counted alike: skipping them
// would let a literal in a document type declaration hide the tags after it.)
class XmlAttributeScan
{
public:
    void feed(QByteArrayView bytes);
    void feed(QStringView text);
    // Line of the first tag with more than kMaxXmlAttributes, or 0.
    qint64 tooManyAt() const { return tooManyAt_; }

private:
    template<typename Unit>
    void scan(const Unit *data, qsizetype size);

    bool inTag_ = false;
    char16_t quote_ = 0;
    int equals_ = 0;
    qint64 line_ = 1;
    qint64 tooManyAt_ = 0;
    bool started_ = false;
    std::optional<QStringDecoder> wide_;
};

// The attribute bound's error text for a scan that found a tag past it, otherwise empty.
QString xmlAttributeError(const XmlAttributeScan &scan);

// A file or device scanned for the attribute bound in chunks before its reader parses it; the
// device is left at its start again. Empty when within the bound.
QString xmlAttributeError(QIODevice &device);

// Empty when the document nests no deeper than kMaxXmlDepth and no element has more than
// kMaxXmlAttributes, otherwise the error text (with the line of the first element past a bound).
// Other faults of the document are left to its reader.
QString xmlDepthError(const QByteArray &xml);
QString xmlDepthError(const QString &xml);

// QDomDocument::setContent (no namespace processing) behind the bounds and behind the ceiling of
// what its DOM may build (buildLimit::kXmlDocument, counted by the same stream pass): a document
// past one is refused with the error text and its line, and nothing of its DOM is built.
bool setXmlContent(QDomDocument &document, const QByteArray &xml, QString *error = nullptr, int *line = nullptr,
                   int *column = nullptr);
bool setXmlContent(QDomDocument &document, const QString &xml, QString *error = nullptr, int *line = nullptr,
                   int *column = nullptr);

// The document parsed behind the same bound; raises platform::Exception with the parser's error
// and its place, after "what: " when what is given.
QDomDocument parseXml(const QByteArray &xml, const QString &what = QString());
QDomDocument parseXml(const QString &xml, const QString &what = QString());

} // namespace platform
