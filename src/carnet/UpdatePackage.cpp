#include "carnet/UpdatePackage.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "globals/bqDCPcrypt.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/RtfReader.h"
#include "platform/XmlDepth.h"
#include "platform/ZipMember.h"

#include <QDate>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <climits>
#include <optional>

namespace {

const QString kCommonUser = QStringLiteral("COMMON_USER");
const QString kLastChange = QStringLiteral("lastChange");
const QString kUpdateSql = QStringLiteral(
    "update Ccod SET  STATUS = :newSTATUS, rFullNum = :newrFullNum, GNumber = :GNumber, G = :G, "
    "Language = :newLanguage, gLanguage = :gLanguage where (guid = :guid)");

struct CertificateChange
{
    qint64 id = 0;
    int status = 0;
    QString referenceNo;
    int gNumber = 0;
    int g = 0;
    int language = 0;
    QString guid;
};

struct ChangesDocument
{
    bool hasClean = false;
    qint64 cleanDay = 0;
    QList<CertificateChange> changes;
};

qint64 toInteger(const QString &text, qint64 low = LLONG_MIN, qint64 high = LLONG_MAX)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString requiredAttribute(const QDomElement &element, const QString &name)
{
    if (!element.hasAttribute(name))
        throw platform::Exception(QStringLiteral("Нет атрибута %1 у элемента %2").arg(name, element.tagName()));
    return element.attribute(name);
}

// The whole document is read and checked before any of it is applied.
ChangesDocument parseChanges(const QByteArray &xml)
{
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!platform::setXmlContent(document, xml, &error, &line, &column))
        throw platform::Exception(QStringLiteral("changes.xml: %1 (строка %2, столбец %3)").arg(error).arg(line).arg(column));
    const QDomElement root = document.documentElement();
    ChangesDocument result;

    const QDomElement clean = root.firstChildElement(QStringLiteral("clean"));
    if (!clean.isNull()) {
        const QString text = requiredAttribute(clean, QStringLiteral("date"));
        const QStringList words = text.split(QRegularExpression(QStringLiteral("[. ]")), Qt::SkipEmptyParts);
        if (words.size() < 3)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
        const QDate date(int(toInteger(words[2], 0, 65535)), int(toInteger(words[1], 0, 65535)),
                         int(toInteger(words[0], 0, 65535)));
        if (!date.isValid())
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
        result.hasClean = true;
        result.cleanDay = qint64(DateToDayNumber(date));
    }

    const QDomElement changes = root.firstChildElement(QStringLiteral("changes"));
    for (QDomElement e = changes.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("certificate-change"))
            continue;
        CertificateChange change;
        change.id = toInteger(requiredAttribute(e, QStringLiteral("id")));
        change.status = int(toInteger(requiredAttribute(e, QStringLiteral("newStatus")), INT_MIN, INT_MAX));
        change.referenceNo = requiredAttribute(e, QStringLiteral("newReferenceNo"));
        // "RU/<chamber>/<year>/<serial>": G is the third field, GNumber the text after the last "/".
        const QStringList fields = change.referenceNo.split(QLatin1Char('/'));
        if (fields.size() < 4)
            throw platform::EConvertError(QStringLiteral("'%1' is not a valid reference number").arg(change.referenceNo));
        change.g = int(toInteger(fields[2], INT_MIN, INT_MAX));
        change.gNumber = int(toInteger(fields.last(), INT_MIN, INT_MAX));
        change.language = int(toInteger(requiredAttribute(e, QStringLiteral("newLanguage")), INT_MIN, INT_MAX));
        QString guid = requiredAttribute(e, QStringLiteral("guid"));
        while (guid.endsWith(QLatin1Char(' ')))
            guid.chop(1);
        change.guid = guid;
        result.changes.append(change);
    }
    return result;
}

// The language's name from the languages dictionary; empty when the dictionary lacks it.
QString languageName(int langId)
{
    platform::ClientDataSet &langs = DM->cdsLangs;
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

qint64 readLastChange()
{
    bool ok = false;
    const qint64 value = DM->ReadOption(kCommonUser, kLastChange).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

// Checks the package's identity file and returns its plain content.
QByteArray checkedIdentity(const QByteArray &enciphered, quint32 &version)
{
    QByteArray plain = enciphered;
    DecryptCodStream(plain, QByteArray());
    platform::ClientDataSet probe;
    LoadCodPacket(plain, probe, &version, true, false);
    if (!probe.isActive() || probe.recordCount() != 1)
        throw platform::Exception(QStringLiteral("Файл i.cod пакета обновления должен содержать одну запись"));
    probe.first();
    const QString chamber = DM->cdsI.isActive() ? DM->cdsI.field(QStringLiteral("xoqn")).asString() : QString();
    if (chamber.isEmpty() || probe.field(QStringLiteral("xoqn")).asString() != chamber
        || probe.field(QStringLiteral("xoqk")).asBytes().isEmpty())
        throw platform::Exception(QStringLiteral("Файл i.cod пакета обновления выдан другой палате"));
    return plain;
}

void applyChanges(const ChangesDocument &document)
{
    platform::SqlConnection &db = DM->ASQLite3DBd;
    bool cleanDue = false;
    if (document.hasClean) {
        const QVariant dw = db.scalar(QStringLiteral("select min(LastDate) as dw from Ccod"));
        cleanDue = dw.isValid() && !dw.isNull() && dw.toLongLong() < document.cleanDay;
    }

    // Every change, the new lastChange and the clean step commit together or not at all.
    platform::SqlTransaction transaction(db);
    const qint64 first = readLastChange();
    qint64 lastChange = first;
    for (const CertificateChange &change : document.changes) {
        if (lastChange >= change.id)
            continue;
        platform::Params params;
        params.add(QStringLiteral("newSTATUS"), platform::ParamType::Integer).setAsInteger(change.status);
        params.add(QStringLiteral("newrFullNum"), platform::ParamType::Text).setValue(change.referenceNo);
        params.add(QStringLiteral("GNumber"), platform::ParamType::Integer).setAsInteger(change.gNumber);
        params.add(QStringLiteral("G"), platform::ParamType::Integer).setAsInteger(change.g);
        params.add(QStringLiteral("newLanguage"), platform::ParamType::Integer).setAsInteger(change.language);
        params.add(QStringLiteral("gLanguage"), platform::ParamType::Text).setValue(languageName(change.language));
        params.add(QStringLiteral("guid"), platform::ParamType::Text).setValue(change.guid);
        try {
            db.exec(kUpdateSql, params);
        } catch (const std::exception &e) {
            throw platform::Exception(platform::errorMessage(e) + QLatin1Char(' ') + kUpdateSql);
        }
        lastChange = change.id;
    }
    if (lastChange != first)
        DM->PutOption(kCommonUser, kLastChange, QString::number(lastChange));
    if (cleanDue) {
        platform::Params day;
        day.add(QStringLiteral("D"), platform::ParamType::Integer).setAsInteger(document.cleanDay);
        db.exec(QStringLiteral("delete from Gcod where idC in (select id from Ccod where LastDate < :D)"), day);
        db.exec(QStringLiteral("delete from Ccod where LastDate < :D"), day);
    }
    transaction.commit();

    DM->ASQC.close();
    DM->ASQC.open();
    DM->ASQC.first();
    DM->ASQG.close();
    DM->ASQG.params().paramByName(QStringLiteral("id")).setValue(DM->ASQC.value(QStringLiteral("id")));
    DM->ASQG.open();
    DM->ASQG.refresh();
}

void replaceIdentity(const QByteArray &enciphered, const QByteArray &plain, quint32 version)
{
    QSaveFile file(TDM::dataPath(QStringLiteral("i.cod")));
    if (!file.open(QIODevice::WriteOnly) || file.write(enciphered) != enciphered.size() || !file.commit())
        throw platform::Exception(QStringLiteral("Не удалось записать файл %1: %2")
                                      .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    LoadCodPacket(plain, DM->cdsI, &version, true, false);
    ICodVersion = qint32(version);
    if (!DM->cdsI.isActive() || DM->cdsI.recordCount() != 1)
        NeedTerminate = true;
}

void requireDataModule()
{
    if (!DM)
        throw platform::Exception(QStringLiteral("Модуль данных не создан"));
}

} // namespace

TUpdatePackageContent ReadUpdatePackage(const QString &path)
{
    requireDataModule();
    const QByteArray key = DM->GetKey();
    // An empty chamber key would silently select the default key.
    if (key.isEmpty())
        throw platform::Exception(QStringLiteral("Нет ключа палаты: пакет обновления не расшифровать"));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::Exception(
            QStringLiteral("Не удалось прочитать файл %1: %2").arg(QDir::toNativeSeparators(path), in.errorString()));
    QByteArray bytes = in.readAll();
    in.close();
    DecryptCodStream(bytes, key);

    // The deciphered zip goes to the temporary folder, not beside the package (a medium that may
    // be read-only), and is removed whatever happens.
    QTemporaryFile zip(QDir::tempPath() + QStringLiteral("/carnet_update_XXXXXX.zip"));
    if (!zip.open() || zip.write(bytes) != bytes.size() || !zip.flush())
        throw platform::Exception(QStringLiteral("Не удалось записать временный файл: ") + zip.errorString());
    zip.close();
    TUpdatePackageContent content;
    // Only these three names are read: nothing from the package names a file of ours.
    content.version = platform::readZipMember(zip.fileName(), QStringLiteral("version.xml"), QByteArray());
    content.changes = platform::readZipMember(zip.fileName(), QStringLiteral("changes.xml"), QByteArray());
    content.identity = platform::readZipMember(zip.fileName(), QStringLiteral("i.cod"), QByteArray());
    return content;
}

void ApplyUpdatePackage(const QString &path)
{
    const TUpdatePackageContent content = ReadUpdatePackage(path);

    std::optional<ChangesDocument> document;
    if (!content.changes.isEmpty())
        document = parseChanges(content.changes);
    quint32 identityVersion = 0;
    QByteArray identityPlain;
    if (!content.identity.isEmpty())
        identityPlain = checkedIdentity(content.identity, identityVersion);

    if (document)
        applyChanges(*document);
    if (!content.identity.isEmpty())
        replaceIdentity(content.identity, identityPlain, identityVersion);
}

void ModifyExecute()
{
    requireDataModule();
    // The update package is the administrator's alone, whoever calls.
    if (CurrentUserId != 1)
        return;
    const QString path = platform::dialogs().openFile(QString(), QString(),
                                                      QStringLiteral("Файлы обновления (carnet_*_update.zip.cod)"));
    if (path.isEmpty())
        return;
    ApplyUpdatePackage(path);
}

namespace {

// The rebuild needs every row; the filter a view or the editor had set is put back afterwards.
class FilterSuspended
{
public:
    explicit FilterSuspended(platform::ClientDataSet &ds) : ds_(ds), saved_(ds.filterConditions()) { ds_.clearFilter(); }
    ~FilterSuspended() { ds_.setFilter(saved_); }
    FilterSuspended(const FilterSuspended &) = delete;
    FilterSuspended &operator=(const FilterSuspended &) = delete;

private:
    platform::ClientDataSet &ds_;
    platform::ClientDataSet::FilterConditions saved_;
};

} // namespace

void LoadPartiesFromCarnets(int part)
{
    requireDataModule();
    SetStatusText(QStringLiteral("Формирование списка"));
    platform::ClientDataSet &parties = DM->cdsC;
    const FilterSuspended allRows(parties);

    parties.checkBrowseMode();
    parties.first();
    while (!parties.eof()) {
        if (parties.value(QStringLiteral("part")).toInt() == part) {
            platform::ClientDataSet *contacts = parties.nestedDataSet(QStringLiteral("u"));
            while (contacts && !contacts->isEmpty()) {
                contacts->first();
                contacts->deleteRecord();
            }
            parties.deleteRecord();
        } else {
            parties.next();
        }
    }
    DM->Save(parties);
    DM->Save(parties, false, QStringLiteral("C"));

    const QString nameColumn = part == 1 ? QStringLiteral("rcMasterHolder") : QStringLiteral("rcRepresentativeName");
    platform::SqlDataSet &list = DM->ASQC;
    if (list.isActive())
        list.first();
    while (list.isActive() && !list.isEmpty() && !list.eof()) {
        const int language = list.value(QStringLiteral("Language")).toInt();
        if (language == 1033 || language == 1036) {
            const QString suffix = language == 1033 ? QStringLiteral("En") : QStringLiteral("Fr");
            const QByteArray name = list.value(nameColumn).toByteArray();
            // The same conversion that fills the plain-text shadow, so a stored name is found again.
            const QString text = platform::rtfToPlainText(name);
            if (!text.trimmed().isEmpty()
                && !LocateByKey(parties, QStringLiteral("wsName") + suffix, text, loCaseInsensitive)) {
                parties.append();
                parties.setValue(QStringLiteral("part"), part);
                parties.setValue(QStringLiteral("rcName") + suffix, name);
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

void LoadPhrasesFromCarnets(int part)
{
    requireDataModule();
    SetStatusText(QStringLiteral("Формирование списка"));
    platform::ClientDataSet &phrases = DM->cdsUse;
    const FilterSuspended allRows(phrases);

    phrases.checkBrowseMode();
    phrases.first();
    while (!phrases.eof()) {
        if (phrases.value(QStringLiteral("part")).toInt() == part)
            phrases.deleteRecord();
        else
            phrases.next();
    }
    DM->Save(phrases);
    DM->Save(phrases, false, QStringLiteral("Use"));

    const auto add = [&phrases, part](int language, const QByteArray &rich) {
        const QString text = platform::rtfToPlainText(rich);
        if (text.trimmed().isEmpty())
            return;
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

    platform::SqlDataSet &list = DM->ASQC;
    platform::SqlDataSet &goods = DM->ASQG;
    if (list.isActive())
        list.first();
    while (list.isActive() && !list.isEmpty() && !list.eof()) {
        const int language = list.value(QStringLiteral("Language")).toInt();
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

void RegisterUpdateOperations(TfMain &main)
{
    main.RegisterOperation(QStringLiteral("aModify"), [] { ModifyExecute(); });
    main.RegisterOperation(QStringLiteral("aLoadHolders"), [] { LoadPartiesFromCarnets(1); });
    main.RegisterOperation(QStringLiteral("aLoadRepresented"), [] { LoadPartiesFromCarnets(2); });
    main.RegisterOperation(QStringLiteral("aLoadIntended"), [] { LoadPhrasesFromCarnets(2); });
    main.RegisterOperation(QStringLiteral("aLoadGoods"), [] { LoadPhrasesFromCarnets(1); });
}
