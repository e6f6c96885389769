#include "carnet/DataModuleCarnet.h"

#include "carnet/DatabaseCheck.h"
#include "carnet/GuardedHandler.h"
#include "globals/EventIds.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "globals/bqDCPcrypt.h"
#include "globals/zrFiles.h"
#include "platform/Exception.h"
#include "platform/DatabaseDamage.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfReader.h"
#include "store/CarnetStore.h"
#include "store/CarnetSchema.h"
#include "store/IdentityFile.h"

#include <QAtomicInt>
#include <QDate>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

TDM *DM = nullptr;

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

QList<FieldDef> workstationFields()
{
    return {FieldDef(QStringLiteral("ReferMin"), FieldType::Integer),
            FieldDef(QStringLiteral("ReferMax"), FieldType::Integer),
            FieldDef(QStringLiteral("ArchPatch"), FieldType::String, 256),
            FieldDef(QStringLiteral("beginSave"), FieldType::Boolean),
            FieldDef(QStringLiteral("endSave"), FieldType::Boolean),
            FieldDef::nested(QStringLiteral("u"), userFields())};
}

QList<FieldDef> partyFields()
{
    const QList<FieldDef> contacts{FieldDef(QStringLiteral("kFIO"), FieldType::String, 64),
                                   FieldDef(QStringLiteral("kAddress"), FieldType::String, 256),
                                   FieldDef(QStringLiteral("kPhone"), FieldType::String, 16),
                                   FieldDef(QStringLiteral("kFax"), FieldType::String, 16),
                                   FieldDef(QStringLiteral("kMail"), FieldType::String, 64),
                                   FieldDef(QStringLiteral("kDescription"), FieldType::String, 256)};
    return {FieldDef(QStringLiteral("part"), FieldType::SmallInt),
            FieldDef(QStringLiteral("rcNameEn"), FieldType::Blob),
            FieldDef(QStringLiteral("wsNameEn"), FieldType::WideString, 128),
            FieldDef(QStringLiteral("rcAddressEn"), FieldType::Blob),
            FieldDef(QStringLiteral("wsAddressEn"), FieldType::WideString, 128),
            FieldDef(QStringLiteral("rcNameFr"), FieldType::Blob),
            FieldDef(QStringLiteral("wsNameFr"), FieldType::WideString, 128),
            FieldDef(QStringLiteral("rcAddressFr"), FieldType::Blob),
            FieldDef(QStringLiteral("wsAddressFr"), FieldType::WideString, 128),
            FieldDef::nested(QStringLiteral("u"), contacts)};
}

QList<FieldDef> phraseFields()
{
    return {FieldDef(QStringLiteral("part"), FieldType::SmallInt),
            FieldDef(QStringLiteral("LangId"), FieldType::SmallInt),
            FieldDef(QStringLiteral("rcName"), FieldType::Blob),
            FieldDef(QStringLiteral("wsName"), FieldType::WideString, 1024)};
}

QList<FieldDef> languageFields()
{
    return {FieldDef(QStringLiteral("LangId"), FieldType::SmallInt),
            FieldDef(QStringLiteral("Language"), FieldType::WideString, 34),
            FieldDef(QStringLiteral("SummaTemplate"), FieldType::WideString, 256)};
}

QList<FieldDef> countryFields()
{
    return {FieldDef(QStringLiteral("code"), FieldType::String, 2),
            FieldDef(QStringLiteral("name"), FieldType::String, 64)};
}

QList<FieldDef> searchOptionFields()
{
    return {FieldDef(QStringLiteral("OptionName"), FieldType::WideString, 64),
            FieldDef(QStringLiteral("Value"), FieldType::WideString, 1024)};
}

bool hasNested(const ClientDataSet &ds, const QString &name)
{
    const int index = ds.fieldIndex(name);
    return index >= 0 && ds.field(index).type() == FieldType::Nested;
}

void setLabel(const ClientDataSet &ds, const QString &field, const QString &label)
{
    const platform::Field f = ds.findField(field);
    if (f.isValid())
        f.setDisplayLabel(label);
}

void hide(const ClientDataSet &ds, const QString &field)
{
    const platform::Field f = ds.findField(field);
    if (f.isValid())
        f.setVisible(false);
}

// The rich-text columns whose plain-text shadows ("ws" + the rest of the name) follow them.
bool isShadowedRichField(const QString &name)
{
    static const QStringList names{QStringLiteral("rcNameEn"), QStringLiteral("rcAddressEn"),
                                   QStringLiteral("rcNameFr"), QStringLiteral("rcAddressFr"),
                                   QStringLiteral("rcName")};
    return names.contains(name);
}

// The Ver of a drop-in or the dictionary it would replace. It stands in the packet's opening tag,
// so the file's head is read and not the whole file.
qint64 fileVersion(const QString &path)
{
    constexpr qint64 kHead = 64 * 1024;
    return PacketVersion(LoadFileHeadW(path, kHead), VerTag::DataPacketTag);
}

// Puts source in the place of target in one step (an existing target is replaced).
void moveOver(const QString &source, const QString &target)
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error)
        throw platform::Exception(QStringLiteral("Не удалось переименовать файл \"%1\" в \"%2\": %3")
                                      .arg(source, target, QString::fromLocal8Bit(error.message().c_str())));
}

void removeFile(const QString &path)
{
    QFile file(path);
    if (file.exists() && !file.remove())
        throw platform::Exception(QStringLiteral("Не удалось удалить файл \"%1\": %2").arg(path, file.errorString()));
}

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("DataModuleCarnet%1").arg(counter.fetchAndAddRelaxed(1));
}

const QString kEmptyKeyLoad = QStringLiteral("В файле i.cod нет ключа палаты: файл %1 не может быть прочитан.");
const QString kEmptyKeySave = QStringLiteral("В файле i.cod нет ключа палаты: файл %1 не может быть записан.");

// Labels and visibility of the fields; the datasets keep them across loads of the same fields,
// and they are set again after a load brought other ones.
void applyDisplayProperties(TDM &dm)
{
    if (dm.cdsUsers) {
        hide(*dm.cdsUsers, QStringLiteral("id"));
        setLabel(*dm.cdsUsers, QStringLiteral("UserName"), QStringLiteral("Ф. И. О."));
        setLabel(*dm.cdsUsers, QStringLiteral("Password"), QStringLiteral("Пароль"));
    }
    hide(dm.cdsC, QStringLiteral("part"));
    for (const QString &name : {QStringLiteral("wsNameEn"), QStringLiteral("wsNameFr")})
        setLabel(dm.cdsC, name, QStringLiteral("Наименование"));
    for (const QString &name : {QStringLiteral("wsAddressEn"), QStringLiteral("wsAddressFr")})
        setLabel(dm.cdsC, name, QStringLiteral("Адрес"));
    if (dm.cdsContact) {
        setLabel(*dm.cdsContact, QStringLiteral("kFIO"), QStringLiteral("Ф. И. О."));
        setLabel(*dm.cdsContact, QStringLiteral("kAddress"), QStringLiteral("Адрес"));
        setLabel(*dm.cdsContact, QStringLiteral("kPhone"), QStringLiteral("Телефон"));
        setLabel(*dm.cdsContact, QStringLiteral("kFax"), QStringLiteral("Факс"));
        setLabel(*dm.cdsContact, QStringLiteral("kMail"), QStringLiteral("E-Mail"));
        setLabel(*dm.cdsContact, QStringLiteral("kDescription"), QStringLiteral("Примечание"));
    }
    setLabel(dm.cdsUse, QStringLiteral("wsName"), QStringLiteral("Описание"));
    setLabel(dm.cdsLangs, QStringLiteral("SummaTemplate"), QStringLiteral("Сумма прописью (шаблон)"));
    setLabel(dm.cdsCountry, QStringLiteral("code"), QStringLiteral("Код"));
    const platform::Field code = dm.cdsCountry.findField(QStringLiteral("code"));
    if (code.isValid())
        code.setDisplayWidth(3);
}

// After a load: the workstation and party datasets need their nested detail; a packet without it
// counts as unreadable, and the dataset goes back to its own (closed) fields so the detail
// pointers never dangle.
bool bindDetails(TDM &dm)
{
    bool ok = true;
    if (!hasNested(dm.cdsK, QStringLiteral("u"))) {
        dm.cdsK.close();
        dm.cdsK.setFieldDefs(workstationFields());
        ok = false;
    }
    dm.cdsUsers = dm.cdsK.nestedDataSet(QStringLiteral("u"));
    if (!hasNested(dm.cdsC, QStringLiteral("u"))) {
        dm.cdsC.close();
        dm.cdsC.setFieldDefs(partyFields());
        ok = false;
    }
    dm.cdsContact = dm.cdsC.nestedDataSet(QStringLiteral("u"));
    applyDisplayProperties(dm);
    return ok;
}

} // namespace

// ==================================================================== components

TDM::TDM(QObject *parent)
    : QObject(parent), ASQLite3DBd(nextConnectionName()), carnetList(ASQLite3DBd), ASQC(carnetList.carnets()),
      ASQG(carnetList.goods()), carnets(ASQLite3DBd),
      bqTransformSource(this)
{
    cdsK.setFieldDefs(workstationFields());
    cdsUsers = cdsK.nestedDataSet(QStringLiteral("u"));
    cdsC.setFieldDefs(partyFields());
    cdsContact = cdsC.nestedDataSet(QStringLiteral("u"));
    cdsUse.setFieldDefs(phraseFields());
    cdsLangs.setFieldDefs(languageFields());
    cdsCountry.setFieldDefs(countryFields());
    cdsSearchOptions.setFieldDefs(searchOptionFields());
    cdsSearchOptions.createDataSet();
    applyDisplayProperties(*this);

    ASQLite3DBd.setDatabaseFile(dataPath(store::kDatabaseFileName));
    connect(&ASQLite3DBd, &platform::SqlConnection::beforeConnect, this, &TDM::ASQLite3DBdBeforeConnect);

    // The list reads itself again after every change the repository makes; the main window
    // follows its current carnet.
    carnetList.watch(carnets);
    connect(&carnetList, &store::CarnetList::currentChanged, this, [this] { emit carnetChanged(); });
    connect(&carnetList, &store::CarnetList::readFailed, this, [](const QString &message) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.ASQCAfterScroll"), message);
    });

    // Every plain-text shadow column follows its rich-text column.
    auto shadow = [this](ClientDataSet &ds) {
        connect(&ds, &ClientDataSet::fieldChanged, this, [this, &ds](const QString &name) {
            if (isShadowedRichField(name))
                RcToWs(ds.field(name));
        });
    };
    shadow(cdsC);
    shadow(cdsUse);

    // Queued: the report comes from inside SQLite, on whatever thread met the damage.
    connect(&platform::databaseDamageNotifier(), &platform::DatabaseDamageNotifier::damageReported, this,
            &TDM::DatabaseDamageReported, Qt::QueuedConnection);

    if (!DM)
        DM = this;
}

TDM::~TDM()
{
    databaseCheck_.reset(); // a check cut off proves nothing: the next start reads every page
    DataModuleDestroy();
    StampClosedDatabase();
    if (DM == this)
        DM = nullptr;
}

// ==================================================================== identity file

void TDM::DataModuleCreate()
{
    const QString iCod = platform::programFolder() + QStringLiteral("/data/") + QStringLiteral("i.cod");
    try {
        ASQLite3DBd.close();
        const QString path = dataPath(QStringLiteral("i.cod"));
        // Its cipher's key is in settings.ini, which anyone may read: the file's mode is all
        // that keeps the chamber key from other users.
        const QString madePrivate = MakeOwnerOnlyFile(path);
        if (!madePrivate.isEmpty())
            WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::UserAction, EventId::ProgramMessage,
                       {QStringLiteral("DataModuleCarnet.TDM.DataModuleCreate"), madePrivate});
        try {
            quint32 ver = 0;
            store::LoadIdentityFile(path, cdsI, ver);
            Session().ICodVersion = qint32(ver);
            if (!store::IsUsableIdentity(cdsI))
                Session().NeedTerminate = true;
        } catch (...) {
            Session().NeedTerminate = true;
        }
        if (Session().NeedTerminate) {
            platform::showMessage(platform::MsgKind::Error,
                                  QStringLiteral("Для работы программы нужен \"правильный\" файл ") + iCod);
            return;
        }
        const store::TIdentity identity = store::IdentityOf(cdsI);
        Session().xoqn = identity.xoqn;
        Session().NumLocale = identity.numLocale;
        Session().usersOld = identity.usersOld;
    } catch (const std::exception &e) {
        Session().NeedTerminate = true;
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.DataModuleCreate"), message);
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("проблема с файлом ") + iCod + QLatin1Char('\r') + message);
    }
}

void TDM::DataModuleDestroy()
{
    SaveAll();
}

void TDM::GetKey(QByteArray &key)
{
    key.clear();
    try {
        key = cdsI.field(QStringLiteral("xoqk")).asBytes();
    } catch (const std::exception &e) {
        key.clear();
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.GetKey"), platform::errorMessage(e));
    }
}

QByteArray TDM::GetKey()
{
    QByteArray key;
    GetKey(key);
    return key;
}

// ==================================================================== workstation file

void TDM::LoadWorkstationFile()
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.LoadWorkstationFile"), [this] {
        const QString path = dataPath(QStringLiteral("k.cod"));
        const QByteArray key = GetKey();
        // An empty key would silently select the default key: refuse instead.
        if (key.isEmpty()) {
            Session().NeedTerminate = true;
            platform::showMessage(platform::MsgKind::Error, kEmptyKeyLoad.arg(path));
            return;
        }
        bool loaded = false;
        try {
            LoadCodDataSet(path, cdsK, true, key, false);
            loaded = bindDetails(*this);
        } catch (...) {
        }
        if (!loaded) {
            try {
                bqTransformSource.setIsCrypto(true);
                bqTransformSource.LoadDataSet(path, cdsK, key, false);
                loaded = bindDetails(*this);
            } catch (...) {
            }
        }
        if (!loaded) {
            // Keep what could not be read: a passing failure must not cost the user list.
            if (QFileInfo::exists(path)) {
                const QString bad = path + QStringLiteral(".bad");
                moveOver(path, bad);
            }
            platform::showMessage(platform::MsgKind::Information,
                                  QStringLiteral("Пользователи утрачены. Будет создан новый файл."), platform::mbOK);
            cdsK.close();
            cdsK.setFieldDefs(workstationFields());
            bindDetails(*this);
            cdsK.createDataSet();
            cdsK.append();
            cdsK.setValue(QStringLiteral("ReferMin"), 0);
            cdsK.setValue(QStringLiteral("ReferMax"), 0);
            cdsK.post();
            Save(cdsK);
        }
        workstationLoaded_ = cdsK.isActive();
        if (cdsK.isActive()) {
            cdsK.first();
            Session().ReferMin = quint32(qMax(0, cdsK.field(QStringLiteral("ReferMin")).asInteger()));
            Session().ReferMax = quint32(qMax(0, cdsK.field(QStringLiteral("ReferMax")).asInteger()));
            Session().ArchPatch = cdsK.field(QStringLiteral("ArchPatch")).asString();
            Session().beginSave = cdsK.field(QStringLiteral("beginSave")).asBoolean();
            Session().endSave = cdsK.field(QStringLiteral("endSave")).asBoolean();
            cdsK.post();
        }
    });
}

// ==================================================================== saving

void TDM::Save(ClientDataSet &ds)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save(DS: TClientDataSet)"), [&ds] {
        if (Session().NeedTerminate || !ds.isActive())
            return;
        if (ds.isEditing() && ds.isModified())
            ds.post();
        ds.mergeChangeLog();
    });
}

void TDM::Save(ClientDataSet &ds, bool isCrypto, const QString &fileName)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save(DS: TClientDataSet; isCrypto: boolean; fn: string)"),
            [this, &ds, isCrypto, &fileName] {
                if (Session().NeedTerminate)
                    return;
                const QString path = platform::programFolder() + QStringLiteral("/data/") + fileName
                                     + QStringLiteral(".cod");
                const QByteArray key = GetKey();
                if (isCrypto && key.isEmpty()) {
                    const QString text = kEmptyKeySave.arg(path);
                    platform::showMessage(platform::MsgKind::Error, text);
                    throw platform::Exception(text);
                }
                SaveCodDataSet(path, ds, isCrypto, key);
            });
}

void TDM::Save()
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.Save()"), [this] {
        if (cdsUsers)
            Save(*cdsUsers);
        Save(cdsK);
        Save(cdsC);
        Save(cdsUse);
    });
}

void TDM::SaveAll()
{
    // Each file is written on its own, so one that fails does not keep the others from disk; a
    // file this start did not load is never written over.
    Guarded(QStringLiteral("DataModuleCarnet.TDM.SaveAll()"), [this] {
        if (Session().NeedTerminate)
            return;
        Save();
        if (partiesLoaded_)
            Save(cdsC, false, QStringLiteral("C"));
        if (phrasesLoaded_)
            Save(cdsUse, false, QStringLiteral("Use"));
        if (workstationLoaded_)
            Save(cdsK, true, QStringLiteral("k"));
    });
}

void TDM::SaveWorkstation()
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.SaveWorkstation"), [this] {
        if (Session().NeedTerminate || !workstationLoaded_)
            return;
        if (cdsUsers)
            Save(*cdsUsers);
        Save(cdsK);
        Save(cdsK, true, QStringLiteral("k"));
    });
}

void TDM::CloseALL(bool isClose)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CloseALL(isClose: boolean)"), [this, isClose] {
        if (!isClose)
            return;
        carnetList.close();
        ASQLite3DBd.close();
        QueryInsC.params.clear();
        QueryInsG.params.clear();
        cdsC.close();
        cdsMoney.close();
        cdsLangs.close();
        cdsK.close(); // the users are its nested rows and close with it
        cdsUse.close();
        cdsCountry.close();
        cdsI.close();
    });
}

// ==================================================================== users and editing

bool TDM::CheckDupUser(const QString &name)
{
    bool found = false;
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CheckDupUser"), [this, &name, &found] {
        found = cdsUsers && cdsUsers->isActive()
                && LocateByKey(*cdsUsers, QStringLiteral("UserName"), name, loCaseInsensitive);
    });
    return found;
}

void TDM::CheckEdit(ClientDataSet &ds)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.CheckEdit(DS: TClientDataSet)"), [&ds] {
        if (!ds.isEditing())
            ds.edit();
    });
}

void TDM::RichToWide(const platform::Field &field, const QString &targetName)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.RichToWide"), [&field, &targetName] {
        QString target = targetName;
        if (target.isEmpty()) {
            const QString name = field.name();
            if (!name.startsWith(QLatin1String("rc")))
                throw platform::Exception(QStringLiteral("конверсия по умолчанию для поля ") + name
                                          + QStringLiteral(" невозможна"));
            target = QStringLiteral("ws") + name.mid(2);
        }
        field.dataSet()->field(target).setValue(platform::rtfToPlainText(field.asBytes()));
    });
}

void TDM::RcToWs(const platform::Field &field)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.RcToWs"), [this, &field] { RichToWide(field, QString()); });
}

// ==================================================================== queries

void TDM::ASQLite3DBdBeforeConnect()
{
    // The file opened now may be another one (a working copy put in place): what was checked of
    // the one before proves nothing about it.
    databaseCheck_.reset();
    databaseChecked_ = false;
}

void TDM::SupportInsert()
{
    Guarded(QStringLiteral("Data.TDM.SupportInsert"), [this] {
        platform::Params params = store::CarnetInsertParams();
        params.paramByName(QStringLiteral("IStartDate")).setAsInteger(DateToDayNumber(QDate::currentDate()));
        // Text parameters are stored as UTF-8.
        params.paramByName(QStringLiteral("UserNameStart")).setAsText(Session().CurrentUserName);
        params.paramByName(QStringLiteral("xoqn")).setAsText(Session().xoqn);
        params.paramByName(QStringLiteral("NumLocale")).setAsInteger(Session().NumLocale);
        QueryInsC.sql = store::kInsertCarnetSql;
        QueryInsC.params = params;

        QueryInsG.sql = store::kInsertGoodsSql;
        QueryInsG.params = store::GoodsInsertParams();
    });
}

// ==================================================================== dictionaries

void TDM::ApplyDropIns()
{
    try {
        static const QPair<const char *, const char *> pairs[] = {
            {"as.cod", "Country.cod"},
            {"Languages.cod", "Language.cod"},
            {"Currencys.cod", "Currency.cod"},
        };
        for (const auto &[dropName, targetName] : pairs) {
            const QString dropIn = dataPath(QLatin1String(dropName));
            const QString target = dataPath(QLatin1String(targetName));
            if (!QFileInfo::exists(dropIn))
                continue;
            if (QFileInfo::exists(target)) {
                if (fileVersion(target) < fileVersion(dropIn))
                    moveOver(dropIn, target); // the newer file takes the target's place
                else
                    removeFile(dropIn);
            } else {
                moveOver(dropIn, target);
            }
        }
    } catch (const std::exception &e) {
        const QString text = QStringLiteral("Ошибка при проверке версий справочников.") + QStringLiteral("\r\n")
                             + platform::errorMessage(e);
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::DataCheck, EventId::ProgramMessage, {text});
        platform::showMessage(platform::MsgKind::Error, text);
        Session().NeedTerminate = true;
    }
}

bool TDM::LoadCodFile(const QString &fileName, ClientDataSet &ds, qint32 *version, bool fixXml)
{
    const QString path = dataPath(fileName);
    const bool needsDetails = &ds == &cdsC || &ds == &cdsK;
    const QByteArray key = GetKey(); // the dictionaries are plain: it is not used to decipher
    try {
        try {
            if (version) {
                quint32 ver = 0;
                LoadCodDataSetVer(path, ds, ver, false, key, fixXml);
                *version = qint32(ver);
            } else {
                LoadCodDataSet(path, ds, false, key, fixXml);
            }
            if (needsDetails && !bindDetails(*this))
                throw platform::Exception(QStringLiteral("Error raise while loading process."));
        } catch (...) {
            bqTransformSource.setIsCrypto(false);
            if (version) {
                quint32 ver = 0;
                bqTransformSource.LoadDataSetVer(path, ds, ver, key, fixXml);
                *version = qint32(ver);
            } else {
                bqTransformSource.LoadDataSet(path, ds, key, fixXml);
            }
            if (needsDetails && !bindDetails(*this))
                throw platform::Exception(QStringLiteral("Error raise while loading process."));
        }
    } catch (const std::exception &e) {
        WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::UserAction, EventId::DictionaryUnreadable,
                   {Session().CurrentUserName, path, platform::errorMessage(e)});
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + path,
                              platform::mbOK);
        return false;
    }
    applyDisplayProperties(*this);
    return true;
}

void TDM::LoadAll()
{
    try {
        ApplyDropIns();
        const auto required = [this](const QString &fileName, ClientDataSet &ds, qint32 *version, bool fixXml) {
            if (LoadCodFile(fileName, ds, version, fixXml))
                return;
            Session().NeedTerminate = true;
            platform::showMessage(platform::MsgKind::Error,
                                  QStringLiteral("Так как отсутствует файл:\r") + dataPath(fileName)
                                      + QStringLiteral("\r") + QStringLiteral(" программа будет закрыта."),
                                  platform::mbOK);
        };
        // A damaged party or phrase file is kept aside as name.bad and replaced in memory by its
        // empty start file.
        const auto withFallback = [this](const QString &fileName, ClientDataSet &ds, const QString &startFile) {
            if (LoadCodFile(fileName, ds, nullptr, false))
                return true;
            ds.close();
            ds.loadFromFile(dataPath(startFile));
            if (!bindDetails(*this))
                throw platform::Exception(QStringLiteral("Error raise while loading process. ") + startFile);
            const QString path = dataPath(fileName);
            if (QFileInfo::exists(path))
                moveOver(path, path + QStringLiteral(".bad"));
            return true;
        };
        required(QStringLiteral("Language.cod"), cdsLangs, &Session().LanguageVersion, true);
        required(QStringLiteral("Currency.cod"), cdsMoney, &Session().CurrencyVersion, true);
        partiesLoaded_ = withFallback(QStringLiteral("C.cod"), cdsC, QStringLiteral("start_C.xml"));
        phrasesLoaded_ = withFallback(QStringLiteral("Use.cod"), cdsUse, QStringLiteral("start_Use.xml"));
        required(QStringLiteral("Country.cod"), cdsCountry, &Session().CountryVersion, false);
        LoadDatabase();
    } catch (const std::exception &e) {
        // A start without its data goes no further.
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.LoadAll"), message);
        Session().NeedTerminate = true;
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("Данные программы не загружены:\r") + message
                                  + QStringLiteral("\rПрограмма будет закрыта."),
                              platform::mbOK);
    }
}
