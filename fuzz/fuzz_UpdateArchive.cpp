// The updater's install of one downloaded entry: the entry's text, the archive staged (its members
// found, checked and counted) and unpacked into the program folder when the set is committed.
#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "globals/UpdateEntry.h"
#include "updater/Updater.h"

#include <exception>

// The first byte chooses the entry's kind; with its high bit the rest is the entry's text itself
// (its named file missing), otherwise the downloaded archive.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    const QString folder = fuzz::programFolder({"DownLoad", "data/help"});
    if (size < 1)
        return 0;
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    static const char *const kinds[] = {"program", "restorator", "support", "Country.cod"};
    const QString kind = QLatin1String(kinds[data[0] % 4]);
    QString entry = QString::fromUtf8(rest);
    if (!(data[0] & 0x80)) {
        const QString name = kind.endsWith(QLatin1String(".cod")) ? kind : QStringLiteral("update.zip");
        if (!fuzz::writeInput(folder + QStringLiteral("/DownLoad/") + name, rest))
            return 0;
        entry = kind + QStringLiteral("%https://host/u/") + name + QStringLiteral("*1.0");
    }
    try {
        for (const UpdateEntry &e : ParseUpdateCommandLine(entry))
            InstallUpdateEntry(e, folder);
    } catch (const std::exception &) {
    }
    return 0;
}
