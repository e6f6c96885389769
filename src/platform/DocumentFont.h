#pragma once
// The one font family of the printed pages and of the rich-text edits. Stored rich text names
// Arial, the family the chamber's other systems read; Arial is not shipped on Linux, so it is
// shown and printed in its metric-compatible replacement from fonts-liberation2, and the report
// templates and the edits name that family themselves.
#include <QString>

namespace platform {

inline const QString kDocumentFontFamily = QStringLiteral("Liberation Sans");

// Makes Qt take the document family wherever Arial is asked for, instead of whatever
// fontconfig would pick (another metric alias would put a second family on the page).
void useDocumentFontForArial();

} // namespace platform
