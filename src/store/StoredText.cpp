/*
 * Strips a text of control characters by handing DeleteCharsW a set that is built on the first
 * call and kept for later ones.
 */
#include "store/StoredText.h"

#include "globals/StringTools.h"

namespace store {

namespace {

// Control characters 0-8, 11, 12, 14-31.
QString controlCharacters()
{
    QString set;
    for (ushort c = 0; c < 32; ++c)
        if (c != 9 && c != 10 && c != 13)
            set.append(QChar(c));
    return set;
}

} // namespace

QString CleanText(const QString &text)
{
    static const QString set = controlCharacters();
    return DeleteCharsW(set, text);
}

} // namespace store
