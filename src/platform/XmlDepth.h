#pragma once
// The one bound on XML nesting that every reader of the system's documents applies (data packets,
// server answers, report templates, update package members, Word documents, layout files).
// A reader that recurses or builds a tree per level runs out of stack on a deep enough document,
// and Qt's DOM also frees its nodes recursively; the bound is checked by a stream pass that stops
// at the first element past it, so a hostile document costs next to nothing.
#include <QByteArray>
#include <QDomDocument>
#include <QString>

namespace platform {

// Far deeper than any document the system reads: a data packet nests about ten levels, a Word
// document a few dozen.
inline constexpr int kMaxXmlDepth = 256;

// Empty when the document nests no deeper than kMaxXmlDepth, otherwise the error text (with the
// line of the first element too deep). Other faults of the document are left to its reader.
QString xmlDepthError(const QByteArray &xml);
QString xmlDepthError(const QString &xml);

// QDomDocument::setContent (no namespace processing) behind the nesting bound: a document too
// deep is refused with the error text and its line, and nothing of it is parsed.
bool setXmlContent(QDomDocument &document, const QByteArray &xml, QString *error = nullptr, int *line = nullptr,
                   int *column = nullptr);
bool setXmlContent(QDomDocument &document, const QString &xml, QString *error = nullptr, int *line = nullptr,
                   int *column = nullptr);

// The document parsed behind the same bound; raises platform::Exception with the parser's error
// and its place, after "what: " when what is given.
QDomDocument parseXml(const QByteArray &xml, const QString &what = QString());
QDomDocument parseXml(const QString &xml, const QString &what = QString());

} // namespace platform
