/*
 * Applies an update package to the local data and rebuilds the parties and phrases dictionaries
 * from the listed carnets. For a package, control runs from ModifyExecute to ApplyUpdatePackage,
 * which deciphers and unpacks it in memory, parses the changes and tests the identity file, and
 * only then writes: first the database in one transaction, then the identity file. The rebuilds
 * delete one part of a dictionary, walk the register's list and add each text not found yet. All
 * of them work on the objects that the passed services refer to, and RegisterUpdateOperations ties
 * them to the main window's operation names.
 */
#include "carnet/UpdatePackage.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CarnetServices.h"
#include "carnet/Dictionaries.h"
#include "carnet/Workstation.h"
#include "carnet/DataModuleChanges.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "globals/CodedFile.h"
#include "globals/FileHelpers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfReader.h"
#include "platform/ZipMember.h"
#include "platform/SqlConnection.h"
#include "store/CarnetList.h"
#include "store/CarnetRepository.h"
#include "store/ChangesDocument.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <optional>

namespace {

using platform::sizeLimit::kMiB;

// What one package may hold, far above a real one (a changes document of some thousand carnets, a
// version document and an identity file of kilobytes): each member has its bound, and all of
// them together the package's budget, checked as each is unpacked.
constexpr qint64 kSmallMember = 1 * kMiB; // version.xml, i.cod
constexpr qint64 kChangesMember = 64 * kMiB;
// The sum of one large and one small member, 65 MiB, though two small members are read: if
// version.xml takes 1 MiB and changes.xml 64 MiB, nothing is left for i.cod.
constexpr qint64 kPackageBudget = kChangesMember + kSmallMember;
// The enciphered archive itself: its members are stored deflated, so never larger than this.
constexpr qint64 kPackageFile = kPackageBudget + kMiB;

// Checks the package's identity file and returns its plain content.
QByteArray checkedIdentity(TWorkstation &workstation, const QByteArray &enciphered, quint32 &version)
{
    // Deciphering works in place, so it gets a copy; the caller still needs the enciphered bytes
    // to write them to disk.
    QByteArray plain = enciphered;
    DecryptCodStream(plain, QByteArray());
    // Loaded into a data set of its own, so a packet that fails a check leaves the workstation's
    // cdsI as it was.
    platform::ClientDataSet probe;
    LoadCodPacket(plain, probe, &version, true, false);
    if (!probe.isActive() || probe.recordCount() != 1)
        throw platform::Exception(QStringLiteral("Файл i.cod пакета обновления должен содержать одну запись"));
    probe.first();
    const QString chamber = workstation.cdsI.isActive() ? workstation.cdsI.field(QStringLiteral("xoqn")).asString() : QString();
    // The empty case is refused first: without that test, a workstation with no xoqn would match a
    // packet that has none either.
    if (chamber.isEmpty() || probe.field(QStringLiteral("xoqn")).asString() != chamber
        || probe.field(QStringLiteral("xoqk")).asBytes().isEmpty())
        throw platform::Exception(QStringLiteral("Файл i.cod пакета обновления выдан другой палате"));
    return plain;
}

// Brings the database up to the document. An exception before the commit also skips the
// announcement, so listeners hear only of changes that were kept.
void applyChanges(const TCarnetServices &services, const TChangesDocument &document)
{
    platform::SqlConnection &db = services.database;
    if (document.hasClean)
        CheckCleanDay(document.cleanDay);

    // Every change, the new lastChange and the clean step commit together or not at all.
    platform::SqlTransaction transaction(db);
    const qint64 first = ReadLastChange(services.options);
    qint64 lastChange = first;
    for (const TCertificateChange &change : document.changes) {
        // Skips what was applied before, which lets the same package be applied twice. With a
        // stored lastChange of 10 and the ids 9, 11, 11, 12, the changes 11 and 12 run once each.
        // The document must list ids in ascending order: after 12, an 11 would be skipped.
        if (lastChange >= change.id)
            continue;
        ExecCertificateChange(db, change, LanguageNameOf(services.dictionaries, change.language));
        lastChange = change.id;
    }
    // A document with nothing new leaves the stored number unwritten.
    if (lastChange != first)
        PutLastChange(services.options, lastChange);
    // Cleaning follows the changes, so CleanDays looks at the carnets as the changes have left
    // them.
    if (document.hasClean) {
        for (const qint64 day : CleanDays(db, document.cleanDay))
            CleanDay(db, day);
    }
    transaction.commit();
    services.carnets.announceListChanged();
}

// Takes both forms of the identity: the enciphered bytes go to disk unchanged, the plain ones are
// loaded into cdsI. The file comes first, so an exception while writing it leaves the loaded
// identity and the session untouched.
void replaceIdentity(TWorkstation &workstation, const QByteArray &enciphered, const QByteArray &plain, quint32 version)
{
    SaveStringToFileW(enciphered, platform::dataPath(QStringLiteral("i.cod")), true);
    // The load fills the local version, and the session's identity is then built from that number.
    LoadCodPacket(plain, workstation.cdsI, &version, true, false);
    Session().SetIdentity(Workstation().withVersion(qint32(version)));
    // The program can't go on without exactly one identity record, so the session is told to end.
    if (!workstation.cdsI.isActive() || workstation.cdsI.recordCount() != 1)
        Session().NeedTerminate = true;
}

} // namespace

// Turns the file into archive bytes and leaves the unpacking to ReadUpdatePackageArchive. The key
// is tested before the file is opened.
TUpdatePackageContent ReadUpdatePackage(TWorkstation &workstation, const QString &path)
{
    const QByteArray key = workstation.GetKey();
    // An empty chamber key would silently select the default key.
    if (key.isEmpty())
        throw platform::Exception(QStringLiteral("Нет ключа палаты: пакет обновления не расшифровать"));
    const QString nativePath = QDir::toNativeSeparators(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(nativePath, in.errorString()));
    if (in.size() > kPackageFile)
        throw platform::Exception(
            platform::sizeLimit::tooLargeText(QStringLiteral("Пакет обновления %1").arg(nativePath), kPackageFile));
    // The read has its own cap, so a file that grows after the size test still can't fill the
    // memory.
    QByteArray bytes = in.read(kPackageFile + 1);
    in.close();
    DecryptCodStream(bytes, key);

    // The deciphered zip holds the identity file with the chamber key: it is read where it is, in
    // memory, and never written to any folder.
    return ReadUpdatePackageArchive(bytes, path);
}

TUpdatePackageContent ReadUpdatePackageArchive(const QByteArray &archive, const QString &path)
{
    const QString nativePath = QDir::toNativeSeparators(path);
    // Each member is unpacked once, within its own bound and what is left of the package's budget.
    const platform::ZipReader zip(archive, path);
    qint64 budget = kPackageBudget;
    const auto member = [&](const QString &name, qint64 limit) {
        const qint64 index = zip.find(name);
        // A missing member is an error, while a member that is present but empty is returned as
        // such and later skipped by ApplyUpdatePackage.
        if (index < 0)
            throw platform::EZipError(QStringLiteral("Архив \"%1\": нет файла %2").arg(nativePath, name));
        // Remembers which bound is the tighter one, because the error text depends on it. With 0.5
        // MiB of the budget left, a small member may unpack to 0.5 MiB rather than 1 MiB, and a
        // failure is then reported against the whole package.
        const bool byBudget = budget < limit;
        QByteArray data;
        try {
            data = zip.read(index, byBudget ? budget : limit);
        } catch (const platform::EZipError &e) {
            if (!byBudget)
                throw;
            throw platform::EZipError(platform::sizeLimit::tooLargeText(
                                          QStringLiteral("Пакет обновления %1 в распакованном виде").arg(nativePath),
                                          kPackageBudget)
                                      + QStringLiteral(" (") + e.message() + QLatin1Char(')'));
        }
        // Charges the unpacked size, not the size in the archive, so the order of the reads below
        // decides what is left for each.
        budget -= data.size();
        return data;
    };
    TUpdatePackageContent content;
    // Only these three names are read: nothing from the package names a file of ours.
    content.version = member(QStringLiteral("version.xml"), kSmallMember);
    content.changes = member(QStringLiteral("changes.xml"), kChangesMember);
    content.identity = member(QStringLiteral("i.cod"), kSmallMember);
    return content;
}

// Keeps two phases apart: everything that can be refused is read and checked first, and only then
// do the two writing steps run. A new check belongs before applyChanges.
void ApplyUpdatePackage(const TCarnetServices &services, const QString &path)
{
    const TUpdatePackageContent content = ReadUpdatePackage(services.workstation, path);

    // Stays unset for an empty changes.xml; the database, including its clean step, is then left
    // alone and only the identity may be replaced.
    std::optional<TChangesDocument> document;
    if (!content.changes.isEmpty())
        document = ParseChangesDocument(content.changes, true);
    quint32 identityVersion = 0;
    QByteArray identityPlain;
    if (!content.identity.isEmpty())
        identityPlain = checkedIdentity(services.workstation, content.identity, identityVersion);

    // The database goes first: if its transaction fails, the exception leaves the old identity
    // file in place.
    if (document)
        applyChanges(services, *document);
    if (!content.identity.isEmpty())
        replaceIdentity(services.workstation, content.identity, identityPlain, identityVersion);
}

void ModifyExecute(const TCarnetServices &services)
{
    // The update package is the administrator's alone, whoever calls.
    if (CurrentUser().id != 1)
        return;
    const QString path = platform::dialogs().openFile(QString(), QString(),
                                                      QStringLiteral("Файлы обновления (carnet_*_update.zip.cod)"));
    // An empty path means that no file was chosen.
    if (path.isEmpty())
        return;
    ApplyUpdatePackage(services, path);
}

namespace {

// The rebuild needs every row; the filter a view or the editor had set is put back afterwards.
class FilterSuspended
{
public:
    // The conditions are copied in the initializer list, before the body clears them. The
    // destructor puts them back on an exception too, so the data set must outlive this object.
    explicit FilterSuspended(platform::ClientDataSet &ds) : ds_(ds), saved_(ds.filterConditions()) { ds_.clearFilter(); }
    ~FilterSuspended() { ds_.setFilter(saved_); }
    FilterSuspended(const FilterSuspended &) = delete;
    FilterSuspended &operator=(const FilterSuspended &) = delete;

private:
    platform::ClientDataSet &ds_;
    platform::ClientDataSet::FilterConditions saved_;
};

} // namespace

// Removes the rows of the part, then adds one row per distinct name. When the list is closed or
// empty, the part ends up without rows.
void LoadPartiesFromCarnets(const TCarnetServices &services, int part)
{
    SetStatusText(QStringLiteral("Формирование списка"));
    store::CarnetList &carnets = services.list;
    platform::ClientDataSet &parties = services.dictionaries.cdsC;
    const FilterSuspended allRows(parties);

    parties.checkBrowseMode();
    parties.first();
    // Deleting makes the following row current, so next() is called only for rows that stay;
    // calling it after a delete would skip one.
    while (!parties.eof()) {
        if (parties.value(QStringLiteral("part")).toInt() == part) {
            platform::ClientDataSet *contacts = parties.nestedDataSet(QStringLiteral("u"));
            // The nested contacts go before their party. The row set shrinks with each pass, which
            // ends the loop, and a null nested set skips it.
            while (contacts && !contacts->isEmpty()) {
                contacts->first();
                contacts->deleteRecord();
            }
            parties.deleteRecord();
        } else {
            parties.next();
        }
    }
    services.workstation.Save(parties);
    services.workstation.Save(parties, false, QStringLiteral("C"));

    const QString nameColumn = part == 1 ? QStringLiteral("rcMasterHolder") : QStringLiteral("rcRepresentativeName");
    platform::SqlDataSet &list = carnets.carnets();
    if (list.isActive())
        list.first();
    while (list.isActive() && !list.isEmpty() && !list.eof()) {
        const int language = list.value(QStringLiteral("Language")).toInt();
        // The language ids 1033 and 1036 select the En and Fr columns; a carnet in another
        // language adds nothing. For 1036 and part 1, the name goes to rcNameFr and the address to
        // rcAddressFr.
        if (language == 1033 || language == 1036) {
            const QString suffix = language == 1033 ? QStringLiteral("En") : QStringLiteral("Fr");
            const QByteArray name = list.value(nameColumn).toByteArray();
            // The same conversion that fills the plain-text shadow, so a stored name is found again.
            const QString text = platform::rtfToPlainText(name);
            // Blank names are left out, and names differing only in letter case share a row: after
            // "ABC", the name "abc" adds nothing, so the first spelling met is kept.
            if (!text.trimmed().isEmpty()
                && !LocateByKey(parties, QStringLiteral("wsName") + suffix, text, loCaseInsensitive)) {
                parties.append();
                parties.setValue(QStringLiteral("part"), part);
                parties.setValue(QStringLiteral("rcName") + suffix, name);
                // Only holders get an address; for part 2 just the name is taken over.
                if (part == 1)
                    parties.setValue(QStringLiteral("rcAddress") + suffix,
                                     list.value(QStringLiteral("rcMasterAddress")).toByteArray());
                if (parties.isModified())
                    parties.post();
                parties.mergeChangeLog();
            }
        }
        list.next();
    }
    SetStatusText(QStringLiteral("Конец операции"));
}

// Works like LoadPartiesFromCarnets, but keeps the language as a value in LangId instead of in the
// column name, so a carnet of whatever language contributes.
void LoadPhrasesFromCarnets(const TCarnetServices &services, int part)
{
    SetStatusText(QStringLiteral("Формирование списка"));
    store::CarnetList &carnets = services.list;
    platform::ClientDataSet &phrases = services.dictionaries.cdsUse;
    const FilterSuspended allRows(phrases);

    phrases.checkBrowseMode();
    phrases.first();
    while (!phrases.eof()) {
        if (phrases.value(QStringLiteral("part")).toInt() == part)
            phrases.deleteRecord();
        else
            phrases.next();
    }
    services.workstation.Save(phrases);
    services.workstation.Save(phrases, false, QStringLiteral("Use"));

    // Adds a phrase once per part and language. The search compares plain text while the row
    // stores the rich text, so two phrases that differ only in formatting count as one.
    const auto add = [&phrases, part](int language, const QByteArray &rich) {
        const QString text = platform::rtfToPlainText(rich);
        if (text.trimmed().isEmpty())
            return;
        // The values must stand in the order of the field names. The options are 0, without
        // loCaseInsensitive, so "Cotton" and "cotton" give two rows.
        if (LocateByKeys(phrases, "part;LangId;wsName", QVariantList{part, language, text}, 0))
            return;
        phrases.append();
        phrases.setValue(QStringLiteral("part"), part);
        phrases.setValue(QStringLiteral("LangId"), language);
        phrases.setValue(QStringLiteral("rcName"), rich);
        if (phrases.isModified())
            phrases.post();
        phrases.mergeChangeLog();
    };

    platform::SqlDataSet &list = carnets.carnets();
    platform::SqlDataSet &goods = carnets.goods();
    if (list.isActive())
        list.first();
    while (list.isActive() && !list.isEmpty() && !list.eof()) {
        const int language = list.value(QStringLiteral("Language")).toInt();
        // Part 2 takes the one rcUse text of the carnet itself; otherwise each goods row of the
        // carnet gives a phrase.
        if (part == 2) {
            add(language, list.value(QStringLiteral("rcUse")).toByteArray());
        } else if (goods.isActive()) {
            // The goods query follows the list's current carnet.
            goods.first();
            while (!goods.isEmpty() && !goods.eof()) {
                add(language, goods.value(QStringLiteral("rcf2Goods")).toByteArray());
                goods.next();
            }
        }
        list.next();
    }
    SetStatusText(QStringLiteral("Конец операции"));
}

// The lambdas copy the services struct, but its database, list and workstation members are
// references, so those objects must live as long as the registered operations. The part numbers
// mean different things in the two rebuilds: 1 is holders for parties and goods for phrases.
void RegisterUpdateOperations(TfMain &main, const TCarnetServices &services)
{
    main.RegisterOperation(QStringLiteral("aModify"), [services] { ModifyExecute(services); });
    main.RegisterOperation(QStringLiteral("aLoadHolders"), [services] { LoadPartiesFromCarnets(services, 1); });
    main.RegisterOperation(QStringLiteral("aLoadRepresented"), [services] { LoadPartiesFromCarnets(services, 2); });
    main.RegisterOperation(QStringLiteral("aLoadIntended"), [services] { LoadPhrasesFromCarnets(services, 2); });
    main.RegisterOperation(QStringLiteral("aLoadGoods"), [services] { LoadPhrasesFromCarnets(services, 1); });
}
