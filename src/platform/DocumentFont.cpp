/*
 * Registers the document family as Qt's substitute for Arial, once per process.
 */
#include "platform/DocumentFont.h"

#include <QFont>

namespace platform {

void useDocumentFontForArial()
{
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Arial"), kDocumentFontFamily);
        return true;
    }();
    (void)done;
}

} // namespace platform
