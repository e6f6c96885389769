/*
 * Holds the five dictionaries as in-memory datasets and moves them between the data folder and the
 * program. Loading first settles which files are current, then reads each one, trying a second
 * reader when the first fails. Languages, currencies and countries are required and flag the
 * session for termination when unreadable, while parties and phrases fall back to an empty start
 * file. The contacts are a dataset nested in the parties, so their pointer has to be bound again
 * after each load of the parties. While rows are edited, a change to a rich-text column refreshes
 * its plain-text shadow.
 */
#include "carnet/Dictionaries.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataFileHelpers.h"
#include "carnet/GuardedHandler.h"
#include "carnet/Session.h"
#include "carnet/Workstation.h"
#include "globals/EventIds.h"
#include "globals/CodedFile.h"
#include "globals/FileHelpers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfReader.h"

#include <QFileInfo>

using platform::ClientDataSet;
using platform::dataPath;
using platform::FieldDef;
using platform::FieldType;

namespace {

// Each text of a party is stored twice, as a rich-text blob (rc) and as plain text (ws) under the
// same ending; RichToWide relies on that naming. The contacts are a nested dataset in the field u,
// and bindContacts compares against this same list.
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

// The same rc and ws pairing as for the parties, with the language of the phrase beside it.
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

// The rich-text columns whose plain-text shadows ("ws" + the rest of the name) follow them.
bool isShadowedRichField(const QString &name)
{
    // A new rich-text column has to be added here as well as to the field list, or its shadow will
    // not follow its changes.
    static const QStringList names{QStringLiteral("rcNameEn"), QStringLiteral("rcAddressEn"),
                                   QStringLiteral("rcNameFr"), QStringLiteral("rcAddressFr"),
                                   QStringLiteral("rcName")};
    return names.contains(name);
}

// The Ver of a drop-in or the dictionary it would replace. It stands in the packet's opening tag,
// so the file's head is read and not the whole file.
qint64 fileVersion(const QString &path)
{
    // 64 KiB are read, so the opening tag with its Ver has to lie within them.
    constexpr qint64 kHead = 64 * 1024;
    return PacketVersion(LoadFileHeadW(path, kHead), VerTag::DataPacketTag);
}

} // namespace

// The field definitions come first, because the nested contacts dataset can be fetched only once
// cdsC has its field u. The labels follow, as they need both.
TDictionaries::TDictionaries(TWorkstation &workstation) : workstation_(workstation)
{
    cdsC.setFieldDefs(partyFields());
    cdsContact = cdsC.nestedDataSet(QStringLiteral("u"));
    cdsUse.setFieldDefs(phraseFields());
    cdsLangs.setFieldDefs(languageFields());
    cdsCountry.setFieldDefs(countryFields());
    applyDisplayProperties();

    // Every plain-text shadow column follows its rich-text column.
    for (ClientDataSet *ds : {&cdsC, &cdsUse})
        QObject::connect(ds, &ClientDataSet::fieldChanged, ds, [this, ds](const QString &name) {
            // Writing the shadow changes a field too, but the ws names are not in the list, so the
            // conversion does not start itself again.
            if (isShadowedRichField(name))
                RcToWs(ds->field(name));
        });
}

// Labels and visibility of the fields; the datasets keep them across loads of the same fields,
// and they are set again after a load brought other ones.
void TDictionaries::applyDisplayProperties()
{
    HideField(cdsC, QStringLiteral("part"));
    for (const QString &name : {QStringLiteral("wsNameEn"), QStringLiteral("wsNameFr")})
        SetFieldLabel(cdsC, name, QStringLiteral("Наименование"));
    for (const QString &name : {QStringLiteral("wsAddressEn"), QStringLiteral("wsAddressFr")})
        SetFieldLabel(cdsC, name, QStringLiteral("Адрес"));
    // The contacts pointer is null until cdsC has its nested field bound, so their labels are
    // skipped in that case.
    if (cdsContact) {
        SetFieldLabel(*cdsContact, QStringLiteral("kFIO"), QStringLiteral("Ф. И. О."));
        SetFieldLabel(*cdsContact, QStringLiteral("kAddress"), QStringLiteral("Адрес"));
        SetFieldLabel(*cdsContact, QStringLiteral("kPhone"), QStringLiteral("Телефон"));
        SetFieldLabel(*cdsContact, QStringLiteral("kFax"), QStringLiteral("Факс"));
        SetFieldLabel(*cdsContact, QStringLiteral("kMail"), QStringLiteral("E-Mail"));
        SetFieldLabel(*cdsContact, QStringLiteral("kDescription"), QStringLiteral("Примечание"));
    }
    SetFieldLabel(cdsUse, QStringLiteral("wsName"), QStringLiteral("Описание"));
    SetFieldLabel(cdsLangs, QStringLiteral("SummaTemplate"), QStringLiteral("Сумма прописью (шаблон)"));
    SetFieldLabel(cdsCountry, QStringLiteral("code"), QStringLiteral("Код"));
    const platform::Field code = cdsCountry.findField(QStringLiteral("code"));
    if (code.isValid())
        code.setDisplayWidth(3);
}

// After a load: the parties need their nested contacts; a packet without them counts as
// unreadable, and the dataset goes back to its own (closed) fields so cdsContact never dangles.
bool TDictionaries::bindContacts()
{
    const bool ok = BindNestedDetail(cdsC, QStringLiteral("u"), partyFields(), cdsContact);
    // Labels are set again whether or not the binding succeeded, since both outcomes can leave the
    // dataset with other fields than before.
    applyDisplayProperties();
    return ok;
}

// For each pair the drop-in is either moved over its target or removed, so it is not considered
// again at the next start. An error ends the loop, leaves the remaining pairs as they are, tells
// the user and asks for the program's end.
void TDictionaries::ApplyDropIns()
{
    try {
        // The drop-in's name comes first, the name the program loads second.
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
                // The drop-in wins only with a higher version: 8 replaces 7, but 7 against 7 is
                // removed and the present file stays.
                if (fileVersion(target) < fileVersion(dropIn))
                    MoveFileOver(dropIn, target); // the newer file takes the target's place
                else
                    RemoveDataFile(dropIn);
            } else {
                MoveFileOver(dropIn, target);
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

// The version pointer is optional: without it the readers that return no version are used. On
// failure the dataset's contents are not to be relied on, and the caller decides between ending
// the program and a start file.
bool TDictionaries::LoadCodFile(const QString &fileName, ClientDataSet &ds, qint32 *version, bool fixXml)
{
    const QString path = dataPath(fileName);
    // Compared by address: only the parties dataset carries nested contacts that must be bound
    // after loading.
    const bool needsContacts = &ds == &cdsC;
    const QByteArray key = workstation_.GetKey(); // the dictionaries are plain: it is not used to decipher
    try {
        // The inner try turns any failure of the first reader, including parties without contacts,
        // into a second attempt with the older reader. Only an error from that second attempt
        // reaches the outer handler, so the user sees no message when the older reader succeeds.
        try {
            if (version) {
                // The readers return an unsigned number, while the session's versions are signed.
                // The local variable also keeps the caller's value untouched when the reader
                // raises.
                quint32 ver = 0;
                LoadCodDataSetVer(path, ds, ver, false, key, fixXml);
                *version = qint32(ver);
            } else {
                LoadCodDataSet(path, ds, false, key, fixXml);
            }
            if (needsContacts && !bindContacts())
                throw platform::Exception(QStringLiteral("Error raise while loading process."));
        } catch (...) {
            olderReader_.setIsCrypto(false);
            if (version) {
                quint32 ver = 0;
                olderReader_.LoadDataSetVer(path, ds, ver, key, fixXml);
                *version = qint32(ver);
            } else {
                olderReader_.LoadDataSet(path, ds, key, fixXml);
            }
            // The second attempt replaced the fields again, so the contacts have to be bound and
            // tested once more.
            if (needsContacts && !bindContacts())
                throw platform::Exception(QStringLiteral("Error raise while loading process."));
        }
    } catch (const std::exception &e) {
        WriteEvent(EVENTLOG_WARNING_TYPE, EventCategory::UserAction, EventId::DictionaryUnreadable,
                   {CurrentUser().name, path, platform::errorMessage(e)});
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") + path,
                              platform::mbOK);
        return false;
    }
    // Repeated for every dataset, because the loaded file may have brought fields without the
    // labels.
    applyDisplayProperties();
    return true;
}

void TDictionaries::Load()
{
    // Has to run before any file is opened, so that this start already reads the newer
    // dictionaries.
    ApplyDropIns();
    // Sets the flag and tells the user but does not raise, so the remaining dictionaries are still
    // loaded and each missing one gets its own message.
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
        // The failed attempts may have left the dataset partly filled, so it is closed before the
        // start file is read.
        ds.close();
        ds.loadFromFile(dataPath(startFile));
        if (!bindContacts())
            throw platform::Exception(QStringLiteral("Error raise while loading process. ") + startFile);
        // The damaged file is moved aside only after the start file has loaded. If that fails, the
        // exception leaves the user's file under its own name.
        const QString path = dataPath(fileName);
        if (QFileInfo::exists(path))
            MoveFileOver(path, path + QStringLiteral(".bad"));
        // The start file counts as loaded too, so SaveFiles will write a new file in place of the
        // one set aside.
        return true;
    };
    required(QStringLiteral("Language.cod"), cdsLangs, &Session().LanguageVersion, true);
    required(QStringLiteral("Currency.cod"), cdsMoney, &Session().CurrencyVersion, true);
    // The flag is set only when withFallback returns. If it raises, the flag stays false and
    // SaveFiles leaves the file on disk alone.
    partiesLoaded_ = withFallback(QStringLiteral("C.cod"), cdsC, QStringLiteral("start_C.xml"));
    phrasesLoaded_ = withFallback(QStringLiteral("Use.cod"), cdsUse, QStringLiteral("start_Use.xml"));
    required(QStringLiteral("Country.cod"), cdsCountry, &Session().CountryVersion, false);
}

void TDictionaries::Post(ClientDataSet &ds)
{
    workstation_.Save(ds);
}

void TDictionaries::Post()
{
    Post(cdsC);
    Post(cdsUse);
}

// The pending row is posted first, so that an edit still open in the dataset gets into the written
// file.
void TDictionaries::SaveFile(ClientDataSet &ds, const QString &fileName)
{
    Post(ds);
    workstation_.Save(ds, false, fileName);
}

// The flags guard the files on disk: after a start that broke off while loading, an empty dataset
// would otherwise be written over the user's parties or phrases.
void TDictionaries::SaveFiles()
{
    if (partiesLoaded_)
        workstation_.Save(cdsC, false, QStringLiteral("C"));
    if (phrasesLoaded_)
        workstation_.Save(cdsUse, false, QStringLiteral("Use"));
}

void TDictionaries::Close()
{
    cdsC.close();
    cdsMoney.close();
    cdsLangs.close();
    cdsUse.close();
    cdsCountry.close();
}

// The target is a field of the same dataset and the same row as the source. The source must hold
// RTF bytes, and the target's earlier value is overwritten.
void TDictionaries::RichToWide(const platform::Field &field, const QString &targetName)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.RichToWide"), [&field, &targetName] {
        QString target = targetName;
        if (target.isEmpty()) {
            const QString name = field.name();
            // A default target can be derived only from a name beginning with rc: rcNameEn loses
            // two characters and becomes wsNameEn. For another name the caller has to pass the
            // target, or the conversion raises inside Guarded.
            if (!name.startsWith(QLatin1String("rc")))
                throw platform::Exception(QStringLiteral("конверсия по умолчанию для поля ") + name
                                          + QStringLiteral(" невозможна"));
            target = QStringLiteral("ws") + name.mid(2);
        }
        field.dataSet()->field(target).setValue(platform::rtfToPlainText(field.asBytes()));
    });
}

// The empty target name asks RichToWide to derive the shadow's name itself. The constructor's
// change handlers come through here.
void TDictionaries::RcToWs(const platform::Field &field)
{
    Guarded(QStringLiteral("DataModuleCarnet.TDM.RcToWs"), [this, &field] { RichToWide(field, QString()); });
}
