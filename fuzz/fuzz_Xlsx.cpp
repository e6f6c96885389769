// The Excel workbook reader: an .xlsx package to the texts of its cells.
#include "FuzzSupport.h"

#include "platform/XlsxWorkbook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        platform::XlsxWorkbook book;
        book.loadFromBytes(fuzz::bytes(data, size), QStringLiteral("fuzz.xlsx"));
        for (const QString &sheet : book.sheetNames())
            book.cellText(sheet, 1, 1);
    } catch (const platform::EXlsxError &) {
    }
    return 0;
}
