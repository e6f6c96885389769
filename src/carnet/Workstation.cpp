/*
 * Keeps the settings record and its nested user table in memory and moves them to and from an
 * enciphered file. LoadWorkstationFile needs cdsI open first, since the key comes from there; it
 * tries the current reader, then the older one, then makes an empty record. After each attempt
 * bindUsers ties cdsUsers to the nested rows again. Changes are first posted and merged in memory,
 * and a separate step writes the file. Two flags hold writing back: loaded_, set once a load has
 * produced a usable record, and the session's NeedTerminate, set when the key is missing.
 */
#include "carnet/Workstation.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataFileHelpers.h"
#include "carnet/GuardedHandler.h"
#include "carnet/Session.h"
#include "globals/DataSetRoutines.h"
#include "globals/CodedFile.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include <QFileInfo>

using platform::ClientDataSet;
using platform::dataPath;
using platform::FieldDef;
using platform::FieldType;

namespace {

QList<FieldDef> userFields()
{
    return {FieldDef(QStringLiteral("id"), FieldType::AutoInc),
            FieldDef(QStringLiteral("UserName"), FieldType::WideString, 64),
            FieldDef(QStringLiteral("Password"), FieldType::Blob, 32)};
}

// Used for the first setup, for the binding check after a load and for a new record, so the three
// agree. The nested name "u" is repeated where the users are bound and must match.
QList<FieldDef> workstationFields()
{
    return {FieldDef(QStringLiteral("ReferMin"), FieldType::Integer),
            FieldDef(QStringLiteral("ReferMax"), FieldType::Integer),
            FieldDef(QStringLiteral("ArchPatch"), FieldType::String, 256),
            FieldDef(QStringLiteral("beginSave"), FieldType::Boolean),
            FieldDef(QStringLiteral("endSave"), FieldType::Boolean),
            FieldDef::nested(QStringLiteral("u"), userFields())};
}

const QString kEmptyKeyLoad = QStringLiteral("В файле i.cod нет ключа палаты: файл %1 не может быть прочитан.");
const QString kEmptyKeySave = QStringLiteral("В файле i.cod нет ключа палаты: файл %1 не может быть записан.");

} // namespace

TWorkstation::TWorkstation()
{
    cdsK.setFieldDefs(workstationFields());
    cdsUsers = cdsK.nestedDataSet(QStringLiteral("u"));
    applyDisplayProperties();
}

void TWorkstation::applyDisplayProperties()
{
    if (!cdsUsers)
        return;
    HideField(*cdsUsers, QStringLiteral("id"));
    SetFieldLabel(*cdsUsers, QStringLiteral("UserName"), QStringLiteral("Ф. И. О."));
    SetFieldLabel(*cdsUsers, QStringLiteral("Password"), QStringLiteral("Пароль"));
}

bool TWorkstation::bindUsers()
{
    // cdsUsers may point to another dataset after this call, so the labels and the hidden id are
    // set again whatever the outcome.
    const bool ok = BindNestedDetail(cdsK, QStringLiteral("u"), workstationFields(), cdsUsers);
    applyDisplayProperties();
    return ok;
}

void TWorkstation::GetKey(QByteArray &key)
{
    // Cleared at the start and again on failure: callers take an empty key to mean there is none,
    // and never see one left from before.
    key.clear();
    try {
        key = cdsI.field(QStringLiteral("xoqk")).asBytes();
    } catch (const std::exception &e) {
        key.clear();
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.GetKey"), platform::errorMessage(e));
    }
}

QByteArray TWorkstation::GetKey()
{
    QByteArray key;
    GetKey(key);
    return key;
}

void TWorkstation::LoadWorkstationFile()
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.LoadWorkstationFile"), [this] {
        const QString path = dataPath(QStringLiteral("k.cod"));
        const QByteArray key = GetKey();
        // An empty key would silently select the default key: refuse instead.
        if (key.isEmpty()) {
            // This flag makes both Save overloads return early. The return below also skips
            // setting loaded_, so k.cod is not rewritten without its key.
            Session().NeedTerminate = true;
            platform::showMessage(platform::MsgKind::Error, kEmptyKeyLoad.arg(path));
            return;
        }
        bool loaded = false;
        try {
            LoadCodDataSet(path, cdsK, true, key, false);
            // Reading alone is not enough: a file that opens but lacks the user table also goes on
            // to the older reader.
            loaded = bindUsers();
        } catch (...) {
        }
        if (!loaded) {
            try {
                olderReader_.setIsCrypto(true);
                olderReader_.LoadDataSet(path, cdsK, key, false);
                loaded = bindUsers();
            } catch (...) {
            }
        }
        if (!loaded) {
            // Keep what could not be read: a passing failure must not cost the user list.
            if (QFileInfo::exists(path))
                MoveFileOver(path, path + QStringLiteral(".bad"));
            platform::showMessage(platform::MsgKind::Information,
                                  QStringLiteral("Пользователи утрачены. Будет создан новый файл."), platform::mbOK);
            // A failed attempt may leave other fields behind, so the dataset is closed and given
            // its own fields, and the users are bound before the empty record is created.
            cdsK.close();
            cdsK.setFieldDefs(workstationFields());
            bindUsers();
            cdsK.createDataSet();
            cdsK.append();
            cdsK.setValue(QStringLiteral("ReferMin"), 0);
            cdsK.setValue(QStringLiteral("ReferMax"), 0);
            cdsK.post();
            // This overload only posts and merges in memory; k.cod itself appears at the next
            // SaveFile or SaveWorkstation.
            Save(cdsK);
        }
        // True for a record made anew as well, which allows the new file to be written.
        loaded_ = cdsK.isActive();
        if (cdsK.isActive()) {
            cdsK.first();
            // Negative numbers become 0 before the unsigned cast; without this, -5 would turn into
            // 4294967291.
            Session().ReferMin = quint32(qMax(0, cdsK.field(QStringLiteral("ReferMin")).asInteger()));
            Session().ReferMax = quint32(qMax(0, cdsK.field(QStringLiteral("ReferMax")).asInteger()));
            Session().ArchPatch = cdsK.field(QStringLiteral("ArchPatch")).asString();
            Session().beginSave = cdsK.field(QStringLiteral("beginSave")).asBoolean();
            Session().endSave = cdsK.field(QStringLiteral("endSave")).asBoolean();
            cdsK.post();
        }
    });
}

void TWorkstation::Save(ClientDataSet &ds)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save(DS: TClientDataSet)"), [&ds] {
        if (Session().NeedTerminate || !ds.isActive())
            return;
        // A row that is open for editing but unchanged is not posted.
        if (ds.isEditing() && ds.isModified())
            ds.post();
        ds.mergeChangeLog();
    });
}

void TWorkstation::Save(ClientDataSet &ds, bool isCrypto, const QString &fileName)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save(DS: TClientDataSet; isCrypto: boolean; fn: string)"),
            [this, &ds, isCrypto, &fileName] {
                if (Session().NeedTerminate)
                    return;
                const QString path = platform::programFolder() + QStringLiteral("/data/") + fileName
                                     + QStringLiteral(".cod");
                const QByteArray key = GetKey();
                // Only an enciphered write needs the key. The user sees the message, and the throw
                // then ends in Guarded, so the caller gets no sign that nothing was written.
                if (isCrypto && key.isEmpty()) {
                    const QString text = kEmptyKeySave.arg(path);
                    platform::showMessage(platform::MsgKind::Error, text);
                    throw platform::Exception(text);
                }
                SaveCodDataSet(path, ds, isCrypto, key);
            });
}

void TWorkstation::Post()
{
    // The users are rows nested inside the settings record, so their pending row is posted before
    // the record that contains them.
    if (cdsUsers)
        Save(*cdsUsers);
    Save(cdsK);
}

void TWorkstation::SaveFile()
{
    // Writes the record as it stands, without posting; pending edits need Post first.
    if (loaded_)
        Save(cdsK, true, QStringLiteral("k"));
}

void TWorkstation::SaveWorkstation()
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.SaveWorkstation"), [this] {
        if (Session().NeedTerminate || !loaded_)
            return;
        // Posting comes before the write so that a row still being edited gets into the file.
        Post();
        Save(cdsK, true, QStringLiteral("k"));
    });
}

bool TWorkstation::CheckDupUser(const QString &name)
{
    bool found = false;
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CheckDupUser"), [this, &name, &found] {
        // "ivanov" finds "Ivanov". A closed list or a failed search also gives false, so false
        // does not prove that the name is free.
        found = cdsUsers && cdsUsers->isActive()
                && LocateByKey(*cdsUsers, QStringLiteral("UserName"), name, loCaseInsensitive);
    });
    return found;
}

void TWorkstation::Close()
{
    cdsK.close(); // the users are its nested rows and close with it
    cdsI.close();
}
