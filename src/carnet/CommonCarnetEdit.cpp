// Preparing the edit buffer: after the database opened, and for editing a carnet of the register.
#include "carnet/CommonCarnetEdit.h"

#include "carnet/CarnetDocuments.h"
#include "carnet/CarnetServices.h"
#include "carnet/CommonCarnet.h"
#include "carnet/EditBuffer.h"

#include "globals/DayNumbers.h"
#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "store/CarnetNumbering.h"
#include "store/CarnetRepository.h"

#include <QDate>

#include <exception>
#include <limits>

namespace {

QVariant dayValue(const std::optional<qint64> &day)
{
    return day ? QVariant(qlonglong(*day)) : QVariant();
}

// A day column as stored that is no day number is reported and left empty; the filling goes on.
void checkDay(store::CarnetRepository &carnets, qint64 id, const QString &name, std::optional<qint64> &day)
{
    try {
        // The parameter is used only for its conversion: a stored value that an Integer parameter
        // refuses raises here, and the handler then empties day and names the column in the event.
        platform::Param param(name, platform::ParamType::Integer);
        param.setValue(store::StoredCarnetDay(carnets.connection(), id, name));
    } catch (const std::exception &e) {
        day.reset();
        WriteErrorEvent(QStringLiteral("CommonCarnet.SetEditFields DM.dsCq.DataSet.FieldByName(\"") + name +
                            QStringLiteral("\")"),
                        platform::errorMessage(e));
    }
}

} // namespace

void ResetEditBuffer(TEditBuffer &buffer)
{
    buffer.EditMode = emNone;
    buffer.EditId = 0;
    // A fresh Carnet drops what the last edit left, so only the fields assigned below differ from
    // their defaults.
    buffer.carnet = store::Carnet();
    buffer.carnet.IStartDate = DateToDayNumber(QDate::currentDate());
    buffer.carnet.UserNameStart = CurrentUser().name;
    buffer.carnet.xoqn = Workstation().xoqn;
    buffer.carnet.NumLocale = Workstation().NumLocale;
    buffer.goods.clear();
}

void SetEditFields(const TCarnetServices &services, qint64 id)
{
    TEditBuffer &buffer = services.editBuffer;
    // Whatever the buffer was prepared for before, it is not this carnet until it is filled.
    buffer.EditMode = emNone;
    try {
        const std::optional<store::Carnet> stored = services.carnets.load(id);
        // The throw ends in this function's own handler: the caller gets no exception, only a
        // written event, serial 0 and the mode emNone.
        if (!stored) {
            buffer.serial = 0;
            throw platform::Exception(QStringLiteral("no carnet id = ") + QString::number(id));
        }

        // The stored number is kept only when it is not 0, lies within ReferMin to ReferMax and
        // fits an int. With limits 1000 and 2000, 1500 is kept, while 2500 goes to
        // MaxNumberCarnetToTag, and the buffer's serial is read again after that call.
        const qlonglong number = stored->GNumber;
        if (number != 0 && number >= qlonglong(Session().ReferMin) && number <= qlonglong(Session().ReferMax) &&
            number <= std::numeric_limits<int>::max())
            buffer.serial = quint32(number);
        else
            services.documents.MaxNumberCarnetToTag();
        if (buffer.serial == 0)
            return;

        const QDate today = QDate::currentDate();
        // The changes are made on a copy, so an exception further down leaves the buffer's former
        // carnet whole.
        store::Carnet carnet = *stored;
        carnet.GNumber = buffer.serial;
        carnet.xoqn = Workstation().xoqn;
        carnet.NumLocale = Workstation().NumLocale;
        checkDay(services.carnets, id, QStringLiteral("GEndDate"), carnet.GEndDate);
        checkDay(services.carnets, id, QStringLiteral("IStartDate"), carnet.IStartDate);
        // An empty day of these is kept as 0, not as NULL.
        for (std::optional<qint64> *day : {&carnet.belay_date, &carnet.created, &carnet.modified})
            *day = day->value_or(0);

        // A project whose start has passed starts today.
        const QDate start = DayNumberValueToDate(dayValue(carnet.IStartDate));
        // A missing or unreadable start counts as passed too. On 10 May 2024 a start of 1 May
        // becomes 10 May 2024 with the end on 10 May 2025; a start of today or later keeps both
        // stored days.
        if (!start.isValid() || start < today) {
            carnet.IStartDate = DateToDayNumber(today);
            carnet.GEndDate = DateToDayNumber(today.addYears(1));
        }

        carnet.UserNameStart = CurrentUser().name;
        carnet.UserNameReturn.reset();
        carnet.gLanguage.reset();
        carnet.xoqName.reset();
        carnet.xoqCity.reset();
        // The last two digits of the year as a number: 2024 gives 24, 2005 gives "05" and so 5.
        carnet.G = QString::number(today.year()).right(2).toLongLong();
        carnet.rFullNum = MakeFullNumber(Workstation().xoqn, buffer.serial, today);
        carnet.LastDate = MaxDate(dayValue(carnet.created), dayValue(carnet.modified));
        // The goods are read before the carnet and the mode are set, so a failed read leaves
        // emNone and the former carnet in the buffer.
        buffer.goods = services.carnets.goods(id);
        buffer.carnet = carnet;
        buffer.EditMode = emEdit;
        buffer.EditId = qint32(stored->id);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("CommonCarnet.SetEditFields"), platform::errorMessage(e));
    }
}
