#include "carnet/DataModuleChanges.h"

#include "carnet/DataModuleCarnet.h"
#include "globals/DataSetRoutines.h"
#include "store/OptionNames.h"

QString LanguageNameOf(int langId)
{
    platform::ClientDataSet &langs = DM->dictionaries.cdsLangs;
    if (!langs.isActive())
        return QString();
    const auto bookmark = langs.bookmark();
    QString name;
    if (LocateByKeys(langs, "LangId", langId, 0))
        name = langs.value(QStringLiteral("Language")).toString();
    if (bookmark && langs.bookmarkValid(bookmark))
        langs.gotoBookmark(bookmark);
    return name;
}

qint64 ReadLastChange()
{
    bool ok = false;
    const qint64 value = DM->ReadOption(store::kCommonUser, store::kOptionLastChange).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void PutLastChange(qint64 id)
{
    DM->PutOption(store::kCommonUser, store::kOptionLastChange, QString::number(id));
}

void RefreshCarnetLists()
{
    DM->carnets.announceListChanged();
}
