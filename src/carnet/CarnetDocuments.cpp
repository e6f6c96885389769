// Numbering, the document check, the status changes (issue, return) and the template of a new
// carnet. They prepare and check the edit buffer (TEditBuffer); the carnets come from the
// repository by id. The logged places keep the data module's names.
#include "carnet/CarnetDocuments.h"

#include "carnet/CommonCarnet.h"
#include "carnet/EditBuffer.h"
#include "carnet/LoggedUser.h"
#include "carnet/Session.h"
#include "carnet/WorkstationIdentity.h"
#include "platform/SqlConnection.h"
#include "store/CarnetList.h"
#include "store/CarnetRepository.h"

#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "store/CarnetNumbering.h"
#include "store/CarnetStatus.h"

#include <QDate>
#include <QUuid>

#include <functional>
#include <limits>

namespace {

using platform::MsgKind;

QDate today()
{
    return QDate::currentDate();
}

qint64 todayNumber()
{
    return DateToDayNumber(today());
}

// The last two characters of the current year.
QString twoDigitYear()
{
    // Taken as text so that a leading zero survives: 2007 gives "07", which is compared as a
    // string with the year part of a full number. Where the year is needed as a number, the same
    // text converts to 7.
    return QString::number(today().year()).right(2);
}

QVariant dayValue(const std::optional<qint64> &day)
{
    // A missing day becomes an invalid QVariant and not 0, because 0 would count as a real day.
    return day ? QVariant(qlonglong(*day)) : QVariant();
}

// The later of a stored day and today: a missing day gives today, never day 0, so a status
// change does not move the carnet to the bottom of the list.
qint32 laterOfToday(const std::optional<qint64> &day)
{
    return MaxDate(todayNumber(), dayValue(day));
}

// The register's list is open: the check runs only then.
bool listOpen(const TCarnetDocuments &dm)
{
    return dm.list.isOpen();
}

// The document check proper. ownId is the id of the row being checked (0 for a row not yet in
// the table). Raises on a database failure.
void runCheck(TCarnetDocuments &dm, const store::Carnet &carnet, qint64 ownId, TStatusCheckError &result)
{
    // Code 1 marks remarks the user may override for a project, code 2 errors that block. Each
    // check simply overwrites the code, so the order matters: all code 1 checks stand before the
    // code 2 checks, and one moved below them could lower a 2 to a 1.
    if (carnet.UserNameStart.value_or(QString()) != CurrentUser().name) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Изменился эксперт\r");
    }
    if (carnet.SumMoneyText.value_or(QString()).isEmpty()) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Отсутствует сумма прописью.\r");
    }
    if (carnet.CountCountryOutput < 1) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Количество выездов должно быть положительным целым числом.\r");
    }

    // The parts are counted from 0: in "X/001/25/1234" part 1 is "001", part 2 the year "25" and
    // part 3 the serial "1234". For a number with fewer slashes, part() gives an empty string and
    // does not index past the list.
    const QString fullNumber = carnet.fullNumber();
    const QStringList parts = fullNumber.split(QLatin1Char('/'));
    auto part = [&](int i) { return i < parts.size() ? parts.at(i) : QString(); };

    if (part(1) != Workstation().xoqn) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер палаты изменился\r");
    }
    if (part(2) != twoDigitYear()) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Год изменился\r");
    }

    if (const std::optional<QString> other = store::CarnetWithNumber(dm.database, ownId, fullNumber)) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер ") + fullNumber + QStringLiteral(" уже был использован.") +
                       QLatin1Char('[') + *other + QStringLiteral("]\r");
    }

    // A serial that is no number cannot lie in the range either.
    bool ok = false;
    // Both bounds belong to the range: with 100 to 200, the serials 100 and 200 pass, 99 and 201
    // do not. The ok flag is needed because a failed conversion returns 0.
    const qlonglong serial = part(3).toLongLong(&ok);
    if (!ok || serial < qlonglong(Session().ReferMin) || serial > qlonglong(Session().ReferMax)) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер документа вышел за допустимый диапазон. "
                                      "Администратор должен сменить диапазон допустимых номеров.\r");
    }
}

// The check as CheckCert runs it: a check that could not finish does not count as passed, its
// error becomes a remark line of its own.
void checkCarnet(TCarnetDocuments &dm, const store::Carnet &carnet, qint64 ownId, TStatusCheckError &result)
{
    // Starts from a fresh result, so remarks of an earlier check do not pile up. With the list
    // closed the result stays in this state, no check having been made.
    result = TStatusCheckError();
    try {
        if (!listOpen(dm))
            return;
        runCheck(dm, carnet, ownId, result);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), platform::errorMessage(e));
        // Remarks gathered before the error are kept and the error text follows them. Code 2 makes
        // the callers refuse, whatever code had been reached.
        result.code = 2;
        result.text += platform::errorMessage(e) + QLatin1Char('\r');
    } catch (...) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), QStringLiteral("unknown error"));
        result.code = 2;
    }
}

// The repository's change of the row after a passed check; false (the user told) when it fails.
bool applyStatus(const std::function<void()> &update)
{
    try {
        update();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.SetStatusCertificate"), platform::errorMessage(e));
        platform::showMessage(MsgKind::Error, QStringLiteral("Статус изменить не удалось: ") + platform::errorMessage(e));
        return false;
    }
    return true;
}

// The carnet of that id as stored; raises when there is none (deleted meanwhile).
store::Carnet stored(TCarnetDocuments &dm, qint64 id)
{
    // Turns a missing carnet into an exception, so that applyStatus can report it like any other
    // failed update.
    const std::optional<store::Carnet> carnet = dm.carnets.load(id);
    if (!carnet)
        throw platform::Exception(QStringLiteral("no carnet id = ") + QString::number(id));
    return *carnet;
}

bool checkProject(TCarnetDocuments &dm)
{
    // Works on the edit buffer alone and writes nothing to the database. The status is set before
    // the check and stays in the buffer whatever the outcome.
    dm.editBuffer.carnet.STATUS = store::csProject;
    TStatusCheckError result;
    dm.CheckCert(result);
    switch (result.code) {
    case 0:
        return true;
    case 1:
        // Any answer but Yes, including closing the message, counts as a refusal.
        return platform::showMessage(MsgKind::Error,
                                     result.text + QLatin1Char('\r') +
                                         QStringLiteral("ПРОДОЛЖИТЬ НЕСМОТРЯ НА ОШИБКИ?"),
                                     platform::mbYes | platform::mbNo) == platform::mbYes;
    default:
        platform::showMessage(MsgKind::Error,
                              result.text + QLatin1Char('\r') + QStringLiteral("Нужно исправить ошибки"),
                              platform::mbYes);
        return false;
    }
}

// Loads the carnet, checks it as it would look once issued, then logs and stores the change. A bad
// id or a closed list returns false without a message.
bool issue(TCarnetDocuments &dm, qint64 id)
{
    if (id <= 0 || !listOpen(dm))
        return false;
    std::optional<store::Carnet> carnet = dm.carnets.load(id);
    // The load is repeated inside applyStatus because stored() raises for a missing carnet; that
    // way the loss is logged and the user is told.
    if (!carnet)
        return applyStatus([&dm, id] { stored(dm, id); });
    // The check looks at the carnet being issued, not at what an earlier edit left in the buffer.
    store::Carnet &checked = dm.editBuffer.carnet;
    // A reference into the edit buffer: from here on the buffer's earlier carnet is gone, even if
    // the check then refuses the issue.
    checked = *carnet;
    checked.STATUS = store::csIssued;
    checked.created = todayNumber();

    // Calls checkCarnet with the real id and not CheckCert, which would pass 0 if the buffer were
    // still in template mode from an earlier edit.
    TStatusCheckError result;
    checkCarnet(dm, checked, id, result);
    // Stricter than checkProject: code 1 also refuses here, with no question to the user.
    if (result.code != 0) {
        platform::showMessage(MsgKind::Error,
                              result.text + QLatin1Char('\r') + QStringLiteral("Нужно исправить ошибки."),
                              platform::mbYes);
        return false;
    }

    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::CarnetStatusChanged,
               {CurrentUser().name, QString::number(store::csIssued), checked.fullNumber()});
    // A carnet that starts later sorts by its start day, others by today: with today as day 100, a
    // start on day 110 gives 110 and a start on day 90 gives 100.
    const qint32 lastDate = laterOfToday(carnet->IStartDate);
    checked.LastDate = lastDate;

    // The buffer already holds the same lastDate; the row itself changes only in this call, which
    // applyStatus runs at once.
    return applyStatus([&dm, id, lastDate] {
        dm.carnets.issue(id, CurrentUser().name, lastDate, Workstation().xoqn, todayNumber());
    });
}

// Unlike issue, runs no document check. Whether a return is allowed is decided by listedStatus,
// the status handed in by the caller.
bool giveBack(TCarnetDocuments &dm, qint64 id, qint64 listedStatus)
{
    if (id <= 0 || !listOpen(dm))
        return false;
    if (listedStatus != store::csIssued && listedStatus != store::csOverdue) {
        platform::showMessage(MsgKind::Error,
                              QStringLiteral("Вернуть можно только выданный или просроченный карнет.") +
                                  QLatin1Char('\r') + QStringLiteral("Операция невозможна."),
                              platform::mbYes);
        return false;
    }
    std::optional<store::Carnet> carnet = dm.carnets.load(id);
    if (!carnet)
        return applyStatus([&dm, id] { stored(dm, id); });
    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::CarnetStatusChanged,
               {CurrentUser().name, QString::number(store::csReturned), carnet->fullNumber()});
    const qint32 lastDate = laterOfToday(carnet->created);
    // The buffer is touched only after the refusals above, so a rejected return leaves the
    // editor's carnet as it was.
    store::Carnet &returned = dm.editBuffer.carnet;
    returned = *carnet;
    returned.STATUS = store::csReturned;
    returned.LastDate = lastDate;
    returned.modified = todayNumber();

    return applyStatus([&dm, id, lastDate] {
        dm.carnets.returnCarnet(id, CurrentUser().name, lastDate, todayNumber());
    });
}

// The serial of a spoiled carnet of this year whose full number no live carnet carries; 0 when
// the carnet offers none.
qint64 reusableSerial(TCarnetDocuments &dm, const store::Carnet &source)
{
    // The stored year is a number, so the two-digit text is converted before comparing. Carnets of
    // another year are refused because their full number carries that year.
    if (source.STATUS != store::csSpoiled || source.G != twoDigitYear().toLongLong())
        return 0;
    const QString fullNumber = source.fullNumber();
    if (store::LiveCarnetsWithNumber(dm.database, fullNumber) != 0)
        return 0;
    bool ok = false;
    // Takes the text after the last slash, so "X/001/25/1234" offers 1234. The upper limit keeps
    // the value within int, and 0 is left free to mean that there is nothing to reuse.
    const qint64 serial = fullNumber.section(QLatin1Char('/'), -1).toLongLong(&ok);
    return ok && serial > 0 && serial <= std::numeric_limits<int>::max() ? serial : 0;
}

} // namespace

void TCarnetDocuments::MaxNumberCarnetToTag()
{
    // The outcome travels through editBuffer.serial, with 0 for failure. It is cleared first so
    // that no path can leave the serial of an earlier carnet.
    editBuffer.serial = 0;
    try {
        // A minimum of 0 counts as not configured. A range such as 500 to 100 is refused too,
        // while 100 to 100 is valid and holds one number. The exception goes no further than the
        // catch below, which logs it.
        if (Session().ReferMin == 0 || Session().ReferMax < Session().ReferMin) {
            platform::showMessage(MsgKind::Information,
                                  QStringLiteral("Администратор АРМа должен задать диапазон допустимых номеров"));
            throw platform::Exception(Session().ReferMin == 0 ? QStringLiteral("RefMin <= 0") : QStringLiteral("RefMin > RefMax"));
        }
        const qint64 candidate = store::LowestFreeSerial(database, twoDigitYear().toLongLong(),
                                                         Session().ReferMin, Session().ReferMax);
        // A candidate outside the range means no serial was found; the serial then stays 0 and the
        // user is told.
        if (candidate >= qint64(Session().ReferMin) && candidate <= qint64(Session().ReferMax) &&
            candidate <= std::numeric_limits<int>::max())
            editBuffer.serial = quint32(candidate);
        else
            platform::showMessage(MsgKind::Error,
                                  QStringLiteral("Администратор должен задать АРМу новый диапазон номеров."));
    } catch (const std::exception &e) {
        editBuffer.serial = 0;
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.MaxNumberCarnetToTag"), platform::errorMessage(e));
    }
}

// Gives the highest id plus one, so 41 leads to 42, and 1 when there is no usable highest id.
// Nothing is reserved: until a row is saved, a second call can give the same id. A failure is
// logged and returned as -1.
qint32 TCarnetDocuments::GetNewId()
{
    try {
        const QVariant max = store::HighestCarnetId(database);
        bool ok = false;
        const qlonglong n = max.toLongLong(&ok);
        if (!max.isValid() || max.isNull() || !ok || n < 0)
            return 1;
        // Tested before the addition, since the next id would no longer fit into qint32.
        if (n >= std::numeric_limits<qint32>::max())
            throw platform::ERangeError(QStringLiteral("no free id after ") + QString::number(n));
        return qint32(n + 1);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("Data.TDM.GetNewId"), platform::errorMessage(e));
        return -1;
    }
}

void TCarnetDocuments::CheckCert(TStatusCheckError &result)
{
    try {
        // A template carries an id from GetNewId that has no row yet, so 0 is passed for it.
        const qint64 ownId = editBuffer.EditMode == emTemplate ? 0 : editBuffer.carnet.id;
        checkCarnet(*this, editBuffer.carnet, ownId, result);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), platform::errorMessage(e));
        result.code = 2;
        result.text += platform::errorMessage(e) + QLatin1Char('\r');
    }
}

// A project is checked in the edit buffer and ignores id; issue and return load the carnet by id.
// False covers a refusal, a failure and any other status alike.
bool TCarnetDocuments::SetStatusCertificate(quint8 status, qint64 id, qint64 listedStatus)
{
    try {
        switch (status) {
        case store::csProject:
            return checkProject(*this);
        case store::csIssued:
            return issue(*this, id);
        case store::csReturned:
            return giveBack(*this, id, listedStatus);
        default:
            return false;
        }
    } catch (const std::exception &e) {
        // Reached, for example, when loading the carnet raises, which happens outside applyStatus.
        // The error is logged without a message box.
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.SetStatusCertificate"), platform::errorMessage(e));
        return false;
    }
}

// Prepares a new carnet in the edit buffer from an existing one and saves nothing. The caller
// learns the outcome from editBuffer.serial: nonzero when the buffer is ready, 0 otherwise.
void TCarnetDocuments::Template(qint64 sourceId)
{
    try {
        const std::optional<store::Carnet> source = carnets.load(sourceId);
        if (!source) {
            editBuffer.serial = 0;
            return;
        }
        // The number of a spoiled carnet is tried first, so that its replacement can carry the
        // same one; otherwise a free serial is looked up.
        const qint64 reused = reusableSerial(*this, *source);
        if (reused != 0)
            editBuffer.serial = quint32(reused);
        else
            MaxNumberCarnetToTag();
        if (editBuffer.serial == 0)
            return;
        const qint32 id = GetNewId();
        if (id == -1) {
            // Without an id there is no new carnet: the editor must not open on an old buffer.
            editBuffer.serial = 0;
            return;
        }

        const QDate now = today();
        // Built field by field and not as a copy of the source, so status dates, user names and
        // numbers do not carry over. A field added to store::Carnet reaches the new carnet only if
        // it is assigned here.
        store::Carnet carnet;
        carnet.id = id;
        carnet.GNumber = editBuffer.serial;
        carnet.xoqn = Workstation().xoqn;
        carnet.NumLocale = Workstation().NumLocale;
        carnet.CountCountryInput = source->CountCountryInput;
        carnet.CountCountryTransit = source->CountCountryTransit;
        carnet.Language = source->Language;
        carnet.Money = source->Money;
        carnet.rcMasterHolder = source->rcMasterHolder;
        carnet.rcMasterAddress = source->rcMasterAddress;
        carnet.rcRepresentativeName = source->rcRepresentativeName;
        carnet.rcRepresentativeAdr = source->rcRepresentativeAdr;
        carnet.rcUse = source->rcUse;
        carnet.gLanguage = source->gLanguage;
        carnet.SumMoneyText = source->SumMoneyText;
        carnet.xoqName = source->xoqName;
        carnet.xoqCity = source->xoqCity;
        carnet.CountCountryOutput = source->CountCountryOutput;
        carnet.belay_date = source->belay_date;
        carnet.belay_number = source->belay_number;

        // A start day that is missing or past is replaced by today; a future one is kept.
        QDate start = DayNumberValueToDate(dayValue(source->IStartDate));
        if (!start.isValid() || start < now)
            start = now;
        carnet.IStartDate = DateToDayNumber(start);
        // The last day is included in the year: a start on 10 June 2025 ends on 9 June 2026. From
        // 29 February 2024, addYears gives 28 February 2025 and the end is the 27th.
        carnet.GEndDate = DateToDayNumber(start.addYears(1).addDays(-1));
        carnet.STATUS = store::csProject;
        carnet.UserNameStart = CurrentUser().name;
        carnet.UserNameReturn = QString();
        carnet.guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
        carnet.G = twoDigitYear().toLongLong();
        // Uses the same day as created and LastDate, so the number and the dates of the new carnet
        // agree.
        carnet.rFullNum = MakeFullNumber(Workstation().xoqn, editBuffer.serial, now);
        carnet.created = DateToDayNumber(now);
        carnet.LastDate = DateToDayNumber(now);
        carnet.modified.reset();
        // The copy starts with the goods of the carnet it is made from.
        QList<store::GoodsRow> goods = carnets.goods(sourceId);
        // The buffer is filled only after the goods have loaded: if that raises, its carnet, goods
        // and mode are unchanged and just the serial becomes 0.
        editBuffer.carnet = carnet;
        editBuffer.goods = goods;
        editBuffer.EditMode = emTemplate;
        // No stored row is being edited, so EditId is 0 although carnet.id already holds the new
        // id.
        editBuffer.EditId = 0;
    } catch (const std::exception &e) {
        editBuffer.serial = 0;
        WriteErrorEvent(QStringLiteral("Data.TDM.Template"), platform::errorMessage(e));
    }
}
