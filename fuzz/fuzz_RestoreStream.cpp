// The worker's import of restore data into the working copy: the packet read as a stream, each
// carnet and its goods converted and written, from the first child position or a later one.
#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "platform/SqlConnection.h"
#include "store/CarnetSchema.h"
#include "worker/uRollback.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    // The language dictionary and an empty working copy, kept as data/empty.sqb so that every
    // input starts from it.
    const QString folder = fuzz::programFolder({"data"}, [](const QString &root) {
        fuzz::writeInput(root + QStringLiteral("/data/Language.cod"),
                         "<DATAPACKET><ROWDATA><ROW LangId=\"1\" Language=\"Русский\"/></ROWDATA></DATAPACKET>");
        platform::SqlConnection db(QStringLiteral("fuzz-setup"));
        db.setDatabaseFile(root + QStringLiteral("/data/empty.sqb"));
        db.open();
        for (const QString &sql : {store::kCreateCcodSql, store::kCreateGcodSql, store::kCreateOptions2Sql})
            db.exec(sql);
        db.close();
    }) + QStringLiteral("/data/");
    if (size < 1)
        return 0;
    QFile::remove(folder + QStringLiteral("temp.sqb"));
    QFile::copy(folder + QStringLiteral("empty.sqb"), folder + QStringLiteral("temp.sqb"));
    const QString packet = folder + QStringLiteral("packet.xml");
    if (!fuzz::writeInput(packet, fuzz::bytes(data + 1, size - 1)))
        return 0;
    try {
        TRollback rollback(packet);
        (void)rollback.Rollback(data[0] % 4);
    } catch (const std::exception &) {
    }
    return 0;
}
