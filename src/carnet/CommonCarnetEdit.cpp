// Filling the edit buffer for editing the current carnet of the list.
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"

#include "globals/DayNumbers.h"
#include "platform/Exception.h"

#include <QDate>

#include <exception>
#include <limits>

namespace {


// Copies one date column; a value that does not convert is reported and leaves the parameter
// empty, and the filling goes on.
void copyDate(TDM &dm, const QString &name)
{
    platform::Param &param = dm.Buf(name);
    try {
        param.clear();
        param.setValue(dm.ASQC.value(name));
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonCarnet.SetEditFields DM.dsCq.DataSet.FieldByName(\"") + name +
                            QStringLiteral("\")"),
                        platform::errorMessage(e));
    }
}

} // namespace

void SetEditFields()
{
    try {
        if (!DM)
            throw platform::Exception(QStringLiteral("DM is nil"));
        TDM &dm = *DM;

        const qlonglong number = dm.ASQC.value(QStringLiteral("GNumber")).toLongLong();
        if (number != 0 && number >= qlonglong(Session().ReferMin) && number <= qlonglong(Session().ReferMax) &&
            number <= std::numeric_limits<int>::max())
            dm.ASQC.Tag = int(number);
        else
            dm.MaxNumberCarnetToTag();
        if (dm.ASQC.Tag == 0)
            return;

        const QDate today = QDate::currentDate();
        Session().EditId = dm.ASQC.value(QStringLiteral("id")).toInt();
        dm.Buf(QStringLiteral("id")).setAsInteger(Session().EditId);
        dm.Buf(QStringLiteral("GNumber")).setAsInteger(dm.ASQC.Tag);
        dm.Buf(QStringLiteral("xoqn")).setAsText(Workstation().xoqn);
        dm.Buf(QStringLiteral("NumLocale")).setAsInteger(Workstation().NumLocale);
        for (const char *name : {"CountCountryInput", "CountCountryTransit", "Language", "Money", "rcMasterHolder",
                                 "rcMasterAddress", "rcRepresentativeName", "rcRepresentativeAdr", "rcUse",
                                 "STATUS", "guid", "SumMoneyText", "CountCountryOutput", "belay_number"})
            dm.Buf(QLatin1String(name)).setValue(dm.ASQC.value(QLatin1String(name)));
        copyDate(dm, QStringLiteral("GEndDate"));
        copyDate(dm, QStringLiteral("IStartDate"));
        for (const char *name : {"belay_date", "created", "modified"})
            dm.Buf(QLatin1String(name)).setAsInteger(dm.ASQC.value(QLatin1String(name)).toLongLong());

        // A project whose start has passed starts today.
        const QDate start = DayNumberValueToDate(dm.Buf(QStringLiteral("IStartDate")).value());
        if (!start.isValid() || start < today) {
            dm.Buf(QStringLiteral("IStartDate")).setAsInteger(DateToDayNumber(today));
            dm.Buf(QStringLiteral("GEndDate")).setAsInteger(DateToDayNumber(today.addYears(1)));
        }

        dm.Buf(QStringLiteral("UserNameStart")).setAsText(CurrentUser().name);
        for (const char *name : {"UserNameReturn", "gLanguage", "xoqName", "xoqCity"})
            dm.Buf(QLatin1String(name)).clear();
        dm.Buf(QStringLiteral("G")).setAsInteger(QString::number(today.year()).right(2).toLongLong());
        dm.Buf(QStringLiteral("rFullNum")).setAsText(MakeFullNumber(Workstation().xoqn, quint32(dm.ASQC.Tag), today));
        dm.Buf(QStringLiteral("LastDate"))
            .setAsInteger(MaxDate(dm.Buf(QStringLiteral("created")).value(), dm.Buf(QStringLiteral("modified")).value()));
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonCarnet.SetEditFields"), platform::errorMessage(e));
    }
}
