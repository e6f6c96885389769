#pragma once
// Legacy binary Office files (.doc, .xls) converted into their Office Open XML form by the office
// suite's headless converter (LibreOffice: soffice --headless --convert-to). The conversion runs in
// a private temporary folder with a private user profile, is bounded in time, and leaves nothing
// behind. Without the suite, the caller gets a message that names what to install.
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

namespace platform {

// The converter is missing, failed, or took too long.
PELMARO_EXCEPTION(EOfficeConvertError, Exception);

// The converter's program (found in PATH, or the one set for tests), empty when there is none.
QString officeConverterProgram();
void setOfficeConverterProgram(const QString &program);

// The bytes of the file converted to the format of the extension ("docx", "xlsx"). Waits for the
// converter up to timeoutMs, so callers with a window run it through BackgroundWork. Raises
// EOfficeConvertError.
QByteArray convertOfficeFile(const QString &path, const QString &extension, int timeoutMs = 120000);

} // namespace platform
