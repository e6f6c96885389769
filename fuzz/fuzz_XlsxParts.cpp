// The Excel workbook reader past the zip layer: the input is the shared strings part and the
// sheet, split at the first NUL byte, packed into a workbook as they are; every cell of the first
// column and its neighbour is read as the import reads the goods list.
#include "FuzzSupport.h"

#include "platform/XlsxWorkbook.h"

#include <zip.h>

namespace {

QByteArray package(const QList<QPair<const char *, QByteArray>> &members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (!target)
        return {};
    zip_source_keep(target); // kept past zip_close to fetch the archive's bytes
    zip_t *za = zip_open_from_source(target, ZIP_TRUNCATE, nullptr);
    if (!za) {
        zip_source_free(target);
        zip_source_free(target);
        return {};
    }
    for (const auto &[name, data] : members) {
        zip_source_t *source = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
        if (source && zip_file_add(za, name, source, 0) < 0)
            zip_source_free(source);
    }
    QByteArray bytes;
    if (zip_close(za) != 0) {
        zip_discard(za);
    } else {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_source_stat(target, &st) == 0 && zip_source_open(target) == 0) {
            bytes.resize(qsizetype(st.size));
            if (zip_source_read(target, bytes.data(), st.size) != zip_int64_t(st.size))
                bytes.clear();
            zip_source_close(target);
        }
    }
    zip_source_free(target);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    const QByteArray input = fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\0');
    const QByteArray shared = split < 0 ? input : input.left(split);
    const QByteArray sheet = split < 0 ? QByteArray() : input.mid(split + 1);
    const QByteArray book = package(
        {{"xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"a\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"a\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/sharedStrings.xml", shared},
         {"xl/worksheets/sheet1.xml", sheet}});
    try {
        platform::XlsxWorkbook workbook;
        workbook.loadFromBytes(book, QStringLiteral("fuzz.xlsx"));
        for (int row = 1; row <= 1000 && !workbook.cellText(QStringLiteral("S"), row, 1).isEmpty(); ++row)
            workbook.cellText(QStringLiteral("S"), row, 2);
    } catch (const platform::EXlsxError &) {
    }
    return 0;
}
