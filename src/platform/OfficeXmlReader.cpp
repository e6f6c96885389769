/*
 * Walks an archive member's XML token by token, counting open elements so that too deep nesting
 * and parser errors end in an exception. Within these methods next() alone advances the parser and
 * depth_; skipElement() loops over it.
 */
#include "platform/OfficeXmlReader.h"

#include "platform/XmlDepth.h"

namespace platform {

OfficeXmlReader::OfficeXmlReader(OfficePackage::Member &member, QString part, QString what, OfficeBudget &budget)
    : member_(member), part_(std::move(part)), what_(std::move(what)), budget_(budget), reader_(&member)
{
    member_.scanAttributes();
}

bool OfficeXmlReader::next()
{
    const QXmlStreamReader::TokenType token = reader_.readNext();
    if (token == QXmlStreamReader::Invalid) {
        raise();
    } else if (token == QXmlStreamReader::StartElement) {
        if (++depth_ > kMaxXmlDepth)
            throw EOfficePackageError(QStringLiteral("%1: в %2 вложенность XML глубже %3 уровней (строка %4)")
                                          .arg(what_, part_)
                                          .arg(kMaxXmlDepth)
                                          .arg(reader_.lineNumber()));
    } else if (token == QXmlStreamReader::EndElement) {
        --depth_;
    }
    return !reader_.atEnd();
}

void OfficeXmlReader::skipElement()
{
    // Called at a start tag of depth 3, it reads on while depth_ is 3 or more and stops after the
    // end tag that makes it 2.
    const int depth = depth_;
    while (next() && depth_ >= depth) {
    }
}

void OfficeXmlReader::raise()
{
    // The member's own reasons come first, since a stream cut short reaches the parser as a mere
    // XML error.
    if (member_.overBudget())
        budget_.tooLarge();
    if (!member_.failure().isEmpty())
        throw EOfficePackageError(QStringLiteral("%1 повреждён: %2").arg(what_, member_.failure()));
    throw EOfficePackageError(QStringLiteral("%1: ошибка XML в %2 (строка %3): %4")
                                  .arg(what_, part_)
                                  .arg(reader_.lineNumber())
                                  .arg(reader_.errorString()));
}

} // namespace platform
