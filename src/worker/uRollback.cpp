#include "worker/uRollback.h"

#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "worker/Oskam.h"
#include "worker/Tamblor.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

QAtomicInt connectionCounter;

void trace(const QString &text)
{
    WriteLog(8, 4, EV_WORKER_STEP, {text});
}

QDomDocument loadDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл %1: %2").arg(path, file.errorString()));
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(file.readAll(), &message, &line, &column))
        throw platform::Exception(
            QStringLiteral("%1: %2 (строка %3, позиция %4)").arg(path, message).arg(line).arg(column));
    return document;
}

QString required(const QDomElement &row, const char *name)
{
    const QString attribute = QLatin1String(name);
    if (!row.hasAttribute(attribute))
        throw platform::Exception(QStringLiteral("Нет атрибута %1").arg(attribute));
    return row.attribute(attribute);
}

qint64 integerOf(const QString &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

double floatOf(const QString &text)
{
    // Written with the decimal separator of the sending workstation.
    bool ok = false;
    double value = QLocale::system().toDouble(text, &ok);
    if (!ok)
        value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return value;
}

std::optional<qint64> dateOf(const QDomElement &element, const char *name)
{
    const QString attribute = QLatin1String(name);
    if (!element.hasAttribute(attribute))
        return std::nullopt;
    return TRollback::PacketDate(element.attribute(attribute));
}

// RTF and the other 8-bit texts go into blobs as the code page's bytes.
QByteArray eightBitBytes(const QString &text)
{
    return platform::toCp1251(text);
}

void optionalBlob(platform::Params &params, const char *column, const QDomElement &row, const char *attribute)
{
    platform::Param &param = params.add(QLatin1String(column), platform::ParamType::Blob);
    if (row.hasAttribute(QLatin1String(attribute)))
        param.setAsBlob(eightBitBytes(row.attribute(QLatin1String(attribute))));
}

// The language's name from the dictionary's ROWDATA; empty optional when no ROW matches.
std::optional<QString> languageName(const QDomElement &rowData, qint64 languageId)
{
    for (QDomElement row = rowData.firstChildElement(QStringLiteral("ROW")); !row.isNull();
         row = row.nextSiblingElement(QStringLiteral("ROW"))) {
        bool ok = false;
        if (row.attribute(QStringLiteral("LangId")).toLongLong(&ok) == languageId && ok)
            return row.attribute(QStringLiteral("Language"));
    }
    return std::nullopt;
}

const QString kInsertCcod = QStringLiteral(
    "INSERT INTO Ccod (id,GNumber,xoqn,NumLocale,CountCountryInput,CountCountryTransit,Language,Money,"
    "rcMasterHolder,rcMasterAddress,rcRepresentativeName,rcRepresentativeAdr,rcUse,GEndDate,IStartDate,STATUS,"
    "UserNameStart,UserNameReturn,pFilter,gLanguage,guid,G,rFullNum,SumMoneyText,xoqName,xoqCity,LastDate,"
    "CountCountryOutput,belay_date,belay_number,created,modified) VALUES (:id,:GNumber,:xoqn,:NumLocale,"
    ":CountCountryInput,:CountCountryTransit,:Language,:Money,:rcMasterHolder,:rcMasterAddress,"
    ":rcRepresentativeName,:rcRepresentativeAdr,:rcUse,:GEndDate,:IStartDate,:STATUS,:UserNameStart,"
    ":UserNameReturn,'TRUE',:gLanguage,:guid,:G,:rFullNum,:SumMoneyText,:xoqName,:xoqCity,:LastDate,"
    ":CountCountryOutput,:belay_date,:belay_number,:created,:modified);");
const QString kInsertGcod = QStringLiteral(
    "INSERT INTO Gcod (idC,Intf1Num,f1Num,rcf2Goods,f3Count,f4Weight,f5Value,f6Country) VALUES "
    "(:idC,:Intf1Num,:f1Num,:rcf2Goods,:f3Count,:f4Weight,:f5Value,:f6Country);");

} // namespace

TRollback::TRollback(const QString &dataFile)
    : connection_(QStringLiteral("worker-rollback-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
{
    const QString database = platform::dataFolder() + QStringLiteral("/temp.sqb");
    // The main program prepares the working copy; an empty new file would take nothing.
    if (!QFileInfo::exists(database))
        throw platform::Exception(QStringLiteral("Не найдена база данных %1").arg(database));
    packet_ = loadDocument(dataFile);
    languages_ = loadDocument(platform::dataFolder() + QStringLiteral("/Language.cod"));
    connection_.setDatabaseFile(database);
    connection_.open();
}

TRollback::~TRollback()
{
    connection_.close();
}

qint64 TRollback::LastDateOf(std::optional<qint64> created, std::optional<qint64> modified)
{
    return std::max(created.value_or(0), modified.value_or(0));
}

qint64 TRollback::PacketDate(const QString &text)
{
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[. ]")), Qt::SkipEmptyParts);
    bool okDay = false;
    bool okMonth = false;
    bool okYear = false;
    const QDate date(words.value(2).toInt(&okYear), words.value(1).toInt(&okMonth), words.value(0).toInt(&okDay));
    if (!okDay || !okMonth || !okYear || !date.isValid())
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return DateToDayNumber(date);
}

void TRollback::storeLastKnownChange()
{
    try {
        const QDomElement arm = packet_.documentElement().firstChildElement(QStringLiteral("arm"));
        if (arm.isNull())
            return;
        trace(QStringLiteral("узел arm найден"));
        if (!arm.hasAttribute(QStringLiteral("lastKnownChange")))
            return;
        const QString value = arm.attribute(QStringLiteral("lastKnownChange"));
        trace(QStringLiteral("lastKnownChange = ") + value);
        try {
            StoreOption(connection_, QStringLiteral("COMMON_USER"), QStringLiteral("lastChange"), value);
        } catch (const std::exception &e) {
            WriteLog(2, 6, EV_OPTION_FAILED, {QStringLiteral("uRollback"), platform::errorMessage(e)});
        }
    } catch (const std::exception &) {
        // The import goes on without the last known change.
    }
}

void TRollback::importRow(const QDomElement &row, int position, const QDomElement &languages)
{
    const qint64 id = position + 1;
    platform::Params carnet;
    auto integer = [&carnet](const char *column, qint64 value) {
        carnet.add(QLatin1String(column), platform::ParamType::Integer).setAsInteger(value);
    };
    auto text = [&carnet](const char *column, const QString &value) {
        carnet.add(QLatin1String(column), platform::ParamType::Text).setAsText(value);
    };

    const QString carnetNo = required(row, "carnetNo");
    const QStringList parts = carnetNo.split(QLatin1Char('/'));
    if (parts.size() < 4)
        throw platform::Exception(QStringLiteral("Неверный номер книжки %1").arg(carnetNo));
    integer("id", id);
    trace(QStringLiteral("100"));
    integer("GNumber", integerOf(parts.last()));
    text("xoqn", required(row, "xoqNumber"));
    integer("NumLocale", integerOf(required(row, "armNumber")));
    integer("CountCountryInput", integerOf(required(row, "ingoingCountriesCount")));
    integer("CountCountryTransit", integerOf(required(row, "transitCountriesCount")));
    const qint64 language = integerOf(required(row, "language"));
    integer("Language", language);
    text("Money", required(row, "currency"));
    optionalBlob(carnet, "rcMasterHolder", row, "holder");
    optionalBlob(carnet, "rcMasterAddress", row, "address");
    optionalBlob(carnet, "rcRepresentativeName", row, "representative");
    trace(QStringLiteral("190"));
    carnet.add(QStringLiteral("rcRepresentativeAdr"), platform::ParamType::Blob);
    optionalBlob(carnet, "rcUse", row, "usage");
    trace(QStringLiteral("200"));
    integer("GEndDate", dateOf(row, "expiration").value_or(0));
    trace(QStringLiteral("205"));
    integer("IStartDate", dateOf(row, "issued").value_or(0));
    trace(QStringLiteral("210"));
    integer("STATUS", integerOf(required(row, "status")));
    trace(QStringLiteral("215"));
    text("UserNameStart", required(row, "expert"));
    trace(QStringLiteral("220"));
    text("UserNameReturn", row.attribute(QStringLiteral("returnExpert")));
    trace(QStringLiteral("230"));
    platform::Param &gLanguage = carnet.add(QStringLiteral("gLanguage"), platform::ParamType::Text);
    if (const std::optional<QString> name = languageName(languages, language))
        gLanguage.setAsText(*name);
    text("guid", required(row, "guid"));
    integer("G", integerOf(parts.at(2)));
    text("rFullNum", carnetNo);
    text("SumMoneyText", required(row, "sumText"));
    platform::Param &xoqName = carnet.add(QStringLiteral("xoqName"), platform::ParamType::Blob);
    if (row.hasAttribute(QStringLiteral("xoqInfo")))
        WideToParam(row.attribute(QStringLiteral("xoqInfo")), xoqName);
    trace(QStringLiteral("250"));
    text("xoqCity", required(row, "city"));
    trace(QStringLiteral("255"));
    const std::optional<qint64> created = dateOf(row, "created");
    integer("created", created.value_or(0));
    trace(QStringLiteral("260"));
    const std::optional<qint64> modified = dateOf(row, "modified");
    integer("modified", modified.value_or(0));
    trace(QStringLiteral("265"));
    integer("LastDate", LastDateOf(created, modified));
    trace(QStringLiteral("270"));
    integer("CountCountryOutput", integerOf(required(row, "outgoingCountriesCount")));
    trace(QStringLiteral("275"));
    integer("belay_date", dateOf(row, "insuranceCertificateDate").value_or(0));
    trace(QStringLiteral("290"));
    text("belay_number", row.attribute(QStringLiteral("insuranceCertificate")));
    trace(QStringLiteral("300"));

    platform::SqlTransaction transaction(connection_);
    try {
        connection_.exec(kInsertCcod, carnet);
        const QDomElement goods = row.firstChildElement(QStringLiteral("uGoodsList"));
        if (goods.isNull())
            throw platform::Exception(QStringLiteral("Нет узла uGoodsList"));
        for (QDomElement commodity = goods.firstChildElement(QStringLiteral("commodity")); !commodity.isNull();
             commodity = commodity.nextSiblingElement(QStringLiteral("commodity"))) {
            platform::Params item;
            item.add(QStringLiteral("idC"), platform::ParamType::Integer).setAsInteger(id);
            const QString order = commodity.attribute(QStringLiteral("itemOrder"));
            item.add(QStringLiteral("Intf1Num"), platform::ParamType::Integer)
                .setAsInteger(integerOf(order.section(QLatin1Char('-'), 0, 0)));
            item.add(QStringLiteral("f1Num"), platform::ParamType::Text).setAsText(order);
            optionalBlob(item, "rcf2Goods", commodity, "description");
            const QString count = commodity.attribute(QStringLiteral("itemCount"));
            item.add(QStringLiteral("f3Count"), platform::ParamType::Integer)
                .setAsInteger(count.isNull() ? 0 : integerOf(count));
            for (const auto &[column, attribute] : {std::pair{"f4Weight", "weight"}, std::pair{"f5Value", "cost"}}) {
                const QString value = commodity.attribute(QLatin1String(attribute));
                item.add(QLatin1String(column), platform::ParamType::Float)
                    .setAsFloat(commodity.hasAttribute(QLatin1String(attribute)) ? floatOf(value) : 0.0);
            }
            item.add(QStringLiteral("f6Country"), platform::ParamType::Text)
                .setAsText(commodity.attribute(QStringLiteral("country")));
            connection_.exec(kInsertGcod, item);
        }
        transaction.commit();
    } catch (const std::exception &e) {
        connection_.rollback();
        const QString message = platform::errorMessage(e);
        WriteLog(1, 4, EV_WORKER_STEP, {QStringLiteral("RollBack с id = %1  ").arg(position) + message});
        throw platform::Exception(message);
    }
}

int TRollback::Rollback(int start)
{
    trace(QStringLiteral("Вошли с id = %1").arg(start));
    int result = -1;
    int position = start;
    try {
        if (start == 0)
            storeLastKnownChange();
        const QDomElement rowData = languages_.documentElement().firstChildElement(QStringLiteral("ROWDATA"));
        if (rowData.isNull())
            throw platform::Exception(QStringLiteral("В словаре языков нет узла ROWDATA"));
        const QDomNodeList children = packet_.documentElement().childNodes();
        for (; position < children.size(); ++position) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            const QDomNode child = children.at(position);
            if (!child.isElement() || child.nodeName() != QLatin1String("row")) {
                trace(QStringLiteral("Всего:%1  Пропускаем ").arg(children.size()) + child.nodeName());
                continue;
            }
            try {
                importRow(child.toElement(), position, rowData);
            } catch (...) {
                result = position;
                ++position;
                throw;
            }
        }
    } catch (const std::exception &e) {
        if (result == -1)
            result = start;
        WriteLog(1, 4, EV_WORKER_STEP, {QStringLiteral("ошибка = ") + platform::errorMessage(e)});
    }
    trace(QStringLiteral("Выходим с idC = %1").arg(position));
    return result;
}
