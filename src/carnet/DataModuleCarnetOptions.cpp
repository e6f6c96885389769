// The data module's options in Options2, the server's authfailed answer and the two date bounds
// of the carnets that decide which days are exchanged.
#include "carnet/DataModuleCarnet.h"

#include "globals/ZrDateTime.h"
#include "platform/Exception.h"
#include "platform/WideBytes.h"
#include "platform/XmlDepth.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QSqlQuery>

#include <limits>

namespace {

constexpr quint32 kEventSqlWarning = 0x40000653;

void warn(const QString &function, const QString &message)
{
    WriteEvent(EVENTLOG_WARNING_TYPE, 6, kEventSqlWarning, {function, message});
}

// Every column of Options2 holds the UTF-16 code units of a wide text.
platform::Params keyParams(const QString &userName, const QString &paramName)
{
    platform::Params params;
    params.add(QStringLiteral("UserName"), platform::ParamType::Blob).setAsBlob(platform::toWideBytes(userName));
    params.add(QStringLiteral("ParamName"), platform::ParamType::Blob).setAsBlob(platform::toWideBytes(paramName));
    return params;
}

quint32 today()
{
    return DateToDayNumber(QDate::currentDate());
}

} // namespace

void TDM::PutOption(const QString &userName, const QString &paramName, const QString &value)
{
    platform::Params params = keyParams(userName, paramName);
    ASQLite3DBd.exec(QStringLiteral("delete from Options2 where (UserName = :UserName) and (ParamName = :ParamName)"),
                     params);
    params.add(QStringLiteral("Value"), platform::ParamType::Blob).setAsBlob(platform::toWideBytes(value));
    ASQLite3DBd.exec(QStringLiteral("INSERT INTO Options2 (UserName,ParamName,Value) VALUES (:UserName,:ParamName,:Value);"),
                     params);
}

void TDM::SaveOption(const QString &userName, const QString &paramName, const QString &value)
{
    try {
        // One row per pair: the old one goes in the same transaction the new one comes in.
        platform::SqlTransaction transaction(ASQLite3DBd);
        PutOption(userName, paramName, value);
        transaction.commit();
    } catch (const std::exception &e) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), platform::errorMessage(e));
    } catch (...) {
        warn(QStringLiteral("function Data.TDM.SaveOption"), QStringLiteral("unknown error"));
    }
}

void TDM::ReadOption(const QString &userName, const QString &paramName, QString &value)
{
    value.clear();
    try {
        QSqlQuery query = ASQLite3DBd.exec(
            QStringLiteral("select Value from Options2 where (UserName = :UserName) and (ParamName = :ParamName)"),
            keyParams(userName, paramName));
        if (query.next()) {
            const QVariant v = query.value(0);
            // Written as UTF-16 bytes; a value some other writer left as text is taken as it is.
            value = v.typeId() == QMetaType::QString ? v.toString() : platform::fromWideBytes(v.toByteArray());
        }
    } catch (const std::exception &e) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), platform::errorMessage(e));
    } catch (...) {
        value.clear();
        warn(QStringLiteral("function Data.TDM.ReadOption"), QStringLiteral("unknown error"));
    }
}

QString TDM::ReadOption(const QString &userName, const QString &paramName)
{
    QString value;
    ReadOption(userName, paramName, value);
    return value;
}

void TDM::GetErrorFromServer(const QString &answer, QString &text)
{
    text.clear();
    const QDomDocument document = platform::parseXml(answer);
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("dataPacket") || !root.hasAttribute(QStringLiteral("name")) ||
        root.attribute(QStringLiteral("name")) != QLatin1String("authfailed"))
        return;
    text = root.firstChildElement(QStringLiteral("message")).text();
    // A refusal without a reason still has to read as a refusal.
    if (text.isEmpty())
        text = QStringLiteral(" ");
}

quint32 TDM::GetMinDateOfDocument()
{
    QVariant v;
    try {
        v = ASQLite3DBd.scalar(QStringLiteral("select min(IStartDate) as MinPaper from Ccod where (status <> ") +
                               QString::number(csProject) + QStringLiteral(")"));
    } catch (const std::exception &e) {
        warn(QStringLiteral("function DataModuleCarnet.TDM.GetMinDateOfDocument"), platform::errorMessage(e));
        throw platform::Exception(QStringLiteral("error in GetMinDateOfDocument"));
    }
    bool ok = false;
    const qlonglong day = v.toLongLong(&ok);
    if (!v.isValid() || !ok || day <= 0 || day > std::numeric_limits<quint32>::max())
        return today();
    return quint32(day);
}

qint32 TDM::GetMaxLastDate()
{
    const qint32 fallback = qint32(today()) - 3;
    try {
        const QVariant v = ASQLite3DBd.scalar(QStringLiteral("select max(LastDate) as xx from Ccod"));
        bool ok = false;
        const qlonglong day = v.toLongLong(&ok);
        if (!v.isValid() || !ok || day < std::numeric_limits<qint32>::min() || day > std::numeric_limits<qint32>::max())
            return fallback;
        return qint32(day);
    } catch (const std::exception &) {
        return fallback;
    }
}
