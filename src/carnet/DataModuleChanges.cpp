/*
 * Looks up language names in the loaded dictionary, and keeps the number of the last change as
 * text in a common option, converting it on the way in and out.
 */
#include "carnet/DataModuleChanges.h"

#include "carnet/CarnetOptions.h"
#include "carnet/Dictionaries.h"
#include "globals/DataSetRoutines.h"
#include "store/OptionNames.h"

QString LanguageNameOf(TDictionaries &dictionaries, int langId)
{
    platform::ClientDataSet &langs = dictionaries.cdsLangs;
    if (!langs.isActive())
        return QString();
    // The search moves the dataset's current row, which other users of the dictionary share, so
    // the row is remembered and restored afterwards.
    const auto bookmark = langs.bookmark();
    QString name;
    if (LocateByKeys(langs, "LangId", langId, 0))
        name = langs.value(QStringLiteral("Language")).toString();
    if (bookmark && langs.bookmarkValid(bookmark))
        langs.gotoBookmark(bookmark);
    return name;
}

qint64 ReadLastChange(TCarnetOptions &options)
{
    bool ok = false;
    const qint64 value = options.ReadOption(store::kCommonUser, store::kOptionLastChange).trimmed().toLongLong(&ok);
    // Empty text or "12a" gives 0, the same as a stored "0".
    return ok ? value : 0;
}

void PutLastChange(TCarnetOptions &options, qint64 id)
{
    options.PutOption(store::kCommonUser, store::kOptionLastChange, QString::number(id));
}
