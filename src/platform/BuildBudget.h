#pragma once
// What a reader of outside input may build from it, counted one way for every reader: a text it
// keeps counts twice its length (UTF-16), an item it keeps (a row, a field's value slot, a cell, a
// run, a paragraph, a copy made per row) a fixed overhead. Past its ceiling the reader stops with
// a message naming what was too large, so a small input that would expand into gigabytes is
// refused before it is built. The ceilings of the readers are below, side by side.
#include "platform/Exception.h"
#include "platform/FileLimits.h"

#include <QString>
#include <QtGlobal>

namespace platform {

// A reader's input past what it may build.
PELMARO_EXCEPTION(EBuildLimit, Exception);

namespace buildLimit {

// What one kept item costs besides its text: the object, its slot in a list, the heap's header.
inline constexpr qint64 kItemOverhead = 32;

// A Word or Excel import: the cells read and the goods rows made of them.
inline constexpr qint64 kOffice = 64 * sizeLimit::kMiB;
// One rich text: its runs, paragraphs and table cells.
inline constexpr qint64 kRichText = 64 * sizeLimit::kMiB;
// The certificate changes a server sends: 100 000 real ones build about 30 MB.
inline constexpr qint64 kChanges = 128 * sizeLimit::kMiB;
// A data packet builds a value slot per field of every row, present or not: a floor for small
// packets and a multiple of the packet's text for the large ones (restore data), which a row of
// real data stays far below.
inline constexpr qint64 kPacketFloor = 128 * sizeLimit::kMiB;
inline constexpr qint64 kPacketPerCharacter = 32;

inline qint64 packet(qint64 characters)
{
    return qMax(kPacketFloor, characters * kPacketPerCharacter);
}

// A document read whole into Qt's DOM (a project, a server's answer, version.xml, a template):
// its nodes, attributes and texts. Qt's nodes are far heavier than the texts they hold; measured
// with Qt 6.4, in items: an element 9, the attribute table of an element that has attributes 55,
// an attribute 14, any other node (text, comment, instruction, entity declaration) 7.
inline constexpr qint64 kXmlDocument = 128 * sizeLimit::kMiB;
inline constexpr qint64 kDomElementItems = 9;
inline constexpr qint64 kDomAttributeTableItems = 55;
inline constexpr qint64 kDomAttributeItems = 14;
inline constexpr qint64 kDomNodeItems = 7;

} // namespace buildLimit

class BuildBudget
{
public:
    // what names the input in the message ("Книга \"x.xlsx\"").
    BuildBudget(QString what, qint64 limit) : what_(std::move(what)), limit_(limit), left_(limit) {}

    // Charges kept text and items; false (nothing charged) when they go past the ceiling.
    bool take(qint64 characters, qint64 items = 0)
    {
        const qint64 cost = 2 * characters + items * buildLimit::kItemOverhead;
        if (cost < 0 || cost > left_)
            return false;
        left_ -= cost;
        return true;
    }
    // The same, raising Error with message() past the ceiling.
    template <class Error = EBuildLimit>
    void keep(qint64 characters, qint64 items = 0)
    {
        if (!take(characters, items))
            throw Error(message());
    }
    // The same for kept bytes (an encoded copy, a blob).
    template <class Error = EBuildLimit>
    void keepBytes(qint64 bytes, qint64 items = 0)
    {
        keep<Error>((bytes + 1) / 2, items);
    }
    // "<what> в прочитанном виде больше допустимого размера (N МБ)".
    QString message() const
    {
        return sizeLimit::tooLargeText(what_ + QStringLiteral(" в прочитанном виде"), limit_);
    }
    qint64 limit() const { return limit_; }

private:
    QString what_;
    qint64 limit_;
    qint64 left_;
};

} // namespace platform
