#pragma once
// The server's changes applied to the carnet database during a synchronisation run: each change
// committed together with its lastChange, then the carnets last changed before the clean day
// forgotten day by day.
#include <QByteArray>

// Applies the changes document (the bytes of data/change.xml) to the data module's database.
// Raises at the first fault; what was committed before it stays (the changes applied so far with
// their lastChange, the days already cleaned).
void ApplyChangeDocument(const QByteArray &xml);
