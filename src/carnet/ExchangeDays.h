#pragma once
// The two date bounds of the carnets that decide which days the exchange sends and asks for.
#include <QtGlobal>

namespace platform {
class SqlConnection;
}

// The earliest day a paper document of a carnet carries; today when there is none. Raises
// "error in GetMinDateOfDocument" when the statement fails.
quint32 GetMinDateOfDocument(platform::SqlConnection &database);
// The latest day a carnet changed; three days before today when there is none or it cannot be read.
qint32 GetMaxLastDate(platform::SqlConnection &database);
