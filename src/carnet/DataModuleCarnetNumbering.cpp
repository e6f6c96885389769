// Numbering, the document check, the status changes (issue, return) and the template of a new
// carnet. The edit buffer is QueryInsC's parameter list.
#include "carnet/DataModuleCarnet.h"

#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "store/CarnetStore.h"

#include <QDate>
#include <QSqlQuery>
#include <QUuid>

#include <functional>
#include <limits>

namespace {

using platform::MsgKind;
using platform::ParamType;

QDate today()
{
    return QDate::currentDate();
}

// Day numbers are the form in which the buffer takes created, LastDate, modified and the start and
// end dates, so the status changes compare and store days as plain integers.
qint64 todayNumber()
{
    return DateToDayNumber(today());
}

// The last two characters of the current year.
QString twoDigitYear()
{
    // Taking the text from the right keeps a leading zero: 2007 gives "07", which is what the
    // comparison with the text of a full number needs. Callers that compare with G or GNumber rows
    // convert it and get 7.
    return QString::number(today().year()).right(2);
}


// The later of a stored day and today: a missing day gives today, never day 0, so a status
// change does not move the carnet to the bottom of the list.
qint32 laterOfToday(const QVariant &day)
{
    // With today as 45000, a stored 45010 stays 45010, while 44990 becomes 45000.
    return MaxDate(todayNumber(), day);
}

// The document check proper. ownId is the id of the row being checked (0 for a row not yet in
// the table). Raises on a database failure.
void runCheck(TDM &dm, qint64 ownId, TStatusCheckError &result)
{
    // Code 1 marks a remark the user may override in checkProject, code 2 one that blocks. The
    // tests that set 1 all stand before those that set 2, because each simply assigns the code; a
    // test for 1 placed further down would lower a 2 already found. The texts accumulate, so the
    // user sees every remark at once.
    if (dm.Buf(QStringLiteral("UserNameStart")).asText() != CurrentUser().name) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Изменился эксперт\r");
    }
    if (dm.Buf(QStringLiteral("SumMoneyText")).asText().isEmpty()) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Отсутствует сумма прописью.\r");
    }
    if (dm.Buf(QStringLiteral("CountCountryOutput")).asInteger() < 1) {
        result.code = 1;
        result.text += QStringLiteral("ВНИМАНИЕ! Количество выездов должно быть положительным целым числом.\r");
    }

    const QString fullNumber = dm.Buf(QStringLiteral("rFullNum")).asText();
    // A number such as "A/B/24/123" splits into "A", "B", "24" and "123"; the tests below use
    // positions 1, 2 and 3. The part helper returns an empty string for a missing position, so a
    // short number ends in remarks instead of an index out of range.
    const QStringList parts = fullNumber.split(QLatin1Char('/'));
    auto part = [&](int i) { return i < parts.size() ? parts.at(i) : QString(); };

    if (part(1) != Workstation().xoqn) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер палаты изменился\r");
    }
    // The comparison is with the current year, not the year of creation: a carnet numbered in
    // December no longer passes in January.
    if (part(2) != twoDigitYear()) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Год изменился\r");
    }

    // Excluding ownId keeps a stored carnet from being reported as a duplicate of itself. Spoiled
    // rows do not count, which is what lets reusableSerial hand their numbers out again.
    platform::Params params;
    params.add(QStringLiteral("id"), ParamType::Integer).setAsInteger(ownId);
    params.add(QStringLiteral("num"), ParamType::Text).setAsText(fullNumber);
    QSqlQuery other = dm.ASQLite3DBd.exec(
        QStringLiteral("select rFullNum from Ccod where (id <> :id) and (STATUS <> %1) and (rFullNum = :num)")
            .arg(csSpoiled),
        params);
    if (other.next()) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер ") + fullNumber + QStringLiteral(" уже был использован.") +
                       QLatin1Char('[') + other.value(0).toString() + QStringLiteral("]\r");
    }

    // A serial that is no number cannot lie in the range either.
    bool ok = false;
    // Both ends of the range are allowed: with 100 to 200, the serials 100 and 200 pass and 201
    // gets code 2.
    const qlonglong serial = part(3).toLongLong(&ok);
    if (!ok || serial < qlonglong(Session().ReferMin) || serial > qlonglong(Session().ReferMax)) {
        result.code = 2;
        result.text += QStringLiteral("ВНИМАНИЕ! Номер документа вышел за допустимый диапазон. "
                                      "Администратор должен сменить диапазон допустимых номеров.\r");
    }
}

// The check as CheckCert runs it: a check that could not finish does not count as passed, its
// error becomes a remark line of its own.
void checkBuffer(TDM &dm, qint64 ownId, TStatusCheckError &result)
{
    // runCheck only appends to the text and never clears the code, so each check has to start from
    // a fresh result.
    result = TStatusCheckError();
    try {
        if (!dm.ASQC.isActive())
            return;
        runCheck(dm, ownId, result);
    } catch (const std::exception &e) {
        // runCheck writes straight into result, so remarks found before the failure are kept and
        // the error is added after them. Code 2 makes the failure blocking for both checkProject
        // and issue.
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), platform::errorMessage(e));
        result.code = 2;
        result.text += platform::errorMessage(e) + QLatin1Char('\r');
    } catch (...) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), QStringLiteral("unknown error"));
        result.code = 2;
    }
}

// Reopens the list on the changed row and binds the goods to it.
void reopenOn(TDM &dm, qint64 id)
{
    // Reopening runs the list's query again so that it shows the changed row; the old position is
    // lost with it, hence the search by id.
    dm.ASQC.close();
    dm.ASQC.open();
    dm.ASQC.locate(QStringLiteral("id"), qlonglong(id));
    platform::Param *goodsId = dm.ASQG.params().findParam(QStringLiteral("id"));
    if (!goodsId)
        goodsId = &dm.ASQG.params().add(QStringLiteral("id"), ParamType::Integer);
    // The id comes from the row the list now stands on, not from the argument, so the goods match
    // what the list shows. It must be set before the goods query is reopened, or the query would
    // run for the previous carnet.
    goodsId->setAsInteger(dm.ASQC.value(QStringLiteral("id")).toLongLong());
    dm.ASQG.close();
    dm.ASQG.open();
}

// The update after a passed check (the store's change of the row, in a transaction of its own);
// false (the user told) when it fails.
bool applyStatus(TDM &dm, const std::function<void()> &update, qint64 id)
{
    try {
        update();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.SetStatusCertificate"), platform::errorMessage(e));
        platform::showMessage(MsgKind::Error, QStringLiteral("Статус изменить не удалось: ") + platform::errorMessage(e));
        return false;
    }
    // The change is committed: a failing refresh of the list does not undo it.
    try {
        reopenOn(dm, id);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.SetStatusCertificate"), platform::errorMessage(e));
    }
    // True speaks of the stored change only; the list may still show the old state if the refresh
    // failed.
    return true;
}

// Nothing is stored here: true only means the caller may go on with the project in the edit
// buffer. It goes through CheckCert, not checkBuffer, because a project may be a new carnet
// without a row, and CheckCert picks the id by the edit mode.
bool checkProject(TDM &dm)
{
    dm.Buf(QStringLiteral("STATUS")).setAsInteger(csProject);
    TStatusCheckError result;
    dm.CheckCert(result);
    switch (result.code) {
    case 0:
        return true;
    case 1:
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

// An open list can still be empty or stand on no row, so being active is not enough for reading
// values from it.
bool hasCurrentCarnet(const TDM &dm)
{
    return dm.ASQC.isActive() && dm.ASQC.row() >= 0;
}

// Loads the current row into the edit buffer, checks it, logs the event and updates the row.
// Stricter than checkProject: any code other than 0 refuses, with no question to the user.
bool issue(TDM &dm)
{
    if (!hasCurrentCarnet(dm))
        return false;
    // Taken before the update, since applyStatus closes and reopens the list and needs the id to
    // find the row again.
    const qint64 id = dm.ASQC.value(QStringLiteral("id")).toLongLong();
    // The check looks at the carnet being issued, not at what an earlier edit left in the buffer.
    dm.Buf(QStringLiteral("id")).setValue(dm.ASQC.value(QStringLiteral("id")));
    // These four fields are the ones runCheck reads; a new test there needs its field copied here
    // too. Because UserNameStart is compared with the current user, a carnet prepared by someone
    // else is refused at this point.
    dm.Buf(QStringLiteral("UserNameStart")).setValue(dm.ASQC.value(QStringLiteral("UserNameStart")));
    dm.Buf(QStringLiteral("rFullNum")).setValue(dm.ASQC.value(QStringLiteral("rFullNum")));
    dm.Buf(QStringLiteral("CountCountryOutput")).setValue(dm.ASQC.value(QStringLiteral("CountCountryOutput")));
    dm.Buf(QStringLiteral("SumMoneyText")).setValue(dm.ASQC.value(QStringLiteral("SumMoneyText")));
    dm.Buf(QStringLiteral("STATUS")).setAsInteger(csIssued);
    dm.Buf(QStringLiteral("created")).setAsInteger(todayNumber());

    TStatusCheckError result;
    // The row's own id is passed directly. CheckCert would pass 0 while the edit mode is
    // emTemplate, and the carnet would then be found as a duplicate of itself.
    checkBuffer(dm, id, result);
    if (result.code != 0) {
        platform::showMessage(MsgKind::Error,
                              result.text + QLatin1Char('\r') + QStringLiteral("Нужно исправить ошибки."),
                              platform::mbYes);
        return false;
    }

    // Written before the update, so the entry records that the change was started; if the update
    // fails, applyStatus adds an error event.
    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::CarnetStatusChanged,
               {CurrentUser().name, QStringLiteral("7"), dm.Buf(QStringLiteral("rFullNum")).asText()});
    // A carnet whose validity starts later gets that start day as LastDate, otherwise today.
    const qint32 lastDate = laterOfToday(dm.ASQC.value(QStringLiteral("IStartDate")));
    dm.Buf(QStringLiteral("LastDate")).setAsInteger(lastDate);

    return applyStatus(
        dm, [&dm, id, lastDate] { store::IssueCarnet(dm.ASQLite3DBd, id, CurrentUser().name, lastDate, Workstation().xoqn, todayNumber()); },
        id);
}

// Only the present status decides here; the document check is not run. A carnet from last year can
// therefore be returned although its year would fail runCheck.
bool giveBack(TDM &dm)
{
    if (!hasCurrentCarnet(dm))
        return false;
    const int status = dm.ASQC.value(QStringLiteral("STATUS")).toInt();
    if (status != csIssued && status != csOverdue) {
        platform::showMessage(MsgKind::Error,
                              QStringLiteral("Вернуть можно только выданный или просроченный карнет.") +
                                  QLatin1Char('\r') + QStringLiteral("Операция невозможна."),
                              platform::mbYes);
        return false;
    }
    const qint64 id = dm.ASQC.value(QStringLiteral("id")).toLongLong();
    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::CarnetStatusChanged,
               {CurrentUser().name, QStringLiteral("9"), dm.ASQC.value(QStringLiteral("rFullNum")).toString()});
    // Measured against the creation day, where issue uses the start day.
    const qint32 lastDate = laterOfToday(dm.ASQC.value(QStringLiteral("created")));
    dm.Buf(QStringLiteral("STATUS")).setAsInteger(csReturned);
    dm.Buf(QStringLiteral("UserNameReturn")).setValue(dm.ASQC.value(QStringLiteral("UserNameReturn")));
    dm.Buf(QStringLiteral("LastDate")).setAsInteger(lastDate);
    dm.Buf(QStringLiteral("modified")).setAsInteger(todayNumber());

    return applyStatus(
        dm, [&dm, id, lastDate] { store::ReturnCarnet(dm.ASQLite3DBd, id, CurrentUser().name, lastDate, todayNumber()); },
        id);
}

// The serial of a spoiled carnet of this year whose full number no live carnet carries; 0 when
// the current carnet offers none.
qint64 reusableSerial(TDM &dm)
{
    // 0 can stand for "none" because only serials above zero are accepted at the end.
    if (dm.ASQC.value(QStringLiteral("STATUS")).toInt() != csSpoiled)
        return 0;
    bool ok = false;
    const qlonglong year = dm.ASQC.value(QStringLiteral("G")).toLongLong(&ok);
    // Compared as numbers, so a stored 7 and the text "07" mean the same year.
    if (!ok || year != twoDigitYear().toLongLong())
        return 0;
    const QString fullNumber = dm.ASQC.value(QStringLiteral("rFullNum")).toString();
    platform::Params params;
    params.add(QStringLiteral("num"), ParamType::Text).setAsText(fullNumber);
    // The current row is spoiled itself, so it needs no exclusion by id, and other spoiled rows
    // with the same number do not block the reuse.
    const QVariant live = dm.ASQLite3DBd.scalar(
        QStringLiteral("select count(*) from Ccod where (STATUS <> %1) and (rFullNum = :num)").arg(csSpoiled),
        params);
    if (live.toLongLong() != 0)
        return 0;
    // The serial is the last part: "A/B/24/123" gives 123. The upper bound is there because
    // Template stores the result in the int ASQC.Tag. The permitted range is left to runCheck.
    const qint64 serial = fullNumber.section(QLatin1Char('/'), -1).toLongLong(&ok);
    return ok && serial > 0 && serial <= std::numeric_limits<int>::max() ? serial : 0;
}

} // namespace

// Hands its result over in ASQC.Tag, where 0 means that no number is available. It reserves
// nothing: until a row with the number is stored, the next call finds the same one.
void TDM::MaxNumberCarnetToTag()
{
    ASQC.Tag = 0;
    try {
        // A lower bound of 0 counts as a range not set, which also keeps 0 free as the "no number"
        // value. The exception ends in this method's own handler, which logs the reason.
        if (Session().ReferMin == 0 || Session().ReferMax < Session().ReferMin) {
            platform::showMessage(MsgKind::Information,
                                  QStringLiteral("Администратор АРМа должен задать диапазон допустимых номеров"));
            throw platform::Exception(Session().ReferMin == 0 ? QStringLiteral("RefMin <= 0") : QStringLiteral("RefMin > RefMax"));
        }

        platform::Params params;
        params.add(QStringLiteral("g"), ParamType::Integer).setAsInteger(twoDigitYear().toLongLong());
        params.add(QStringLiteral("lo"), ParamType::Integer).setAsInteger(Session().ReferMin);
        params.add(QStringLiteral("hi"), ParamType::Integer).setAsInteger(Session().ReferMax);
        QSqlQuery used = ASQLite3DBd.exec(
            QStringLiteral("select GNumber from Ccod where (G = :g) and (GNumber >= :lo) and (GNumber <= :hi) "
                           "and (STATUS <> %1) order by GNumber")
                .arg(csSpoiled),
            params);

        // The lowest number of the range no row carries. The same number may stand in several
        // rows (server changes can bring that), so a number below the candidate is skipped.
        qint64 candidate = Session().ReferMin;
        // Relies on the ascending order of the query. For the range 100 to 200 and rows 100, 101,
        // 101, 103 the candidate goes to 101, then 102, the second 101 is passed over, and 103
        // ends the loop with 102 free.
        while (used.next()) {
            const qint64 number = used.value(0).toLongLong();
            if (number == candidate)
                ++candidate;
            else if (number > candidate)
                break;
        }

        // When the range is full the candidate has moved one past its end, for example 201 for 100
        // to 200; Tag then stays 0 and the user is asked for a new range.
        if (candidate >= qint64(Session().ReferMin) && candidate <= qint64(Session().ReferMax) &&
            candidate <= std::numeric_limits<int>::max())
            ASQC.Tag = int(candidate);
        else
            platform::showMessage(MsgKind::Error,
                                  QStringLiteral("Администратор должен задать АРМу новый диапазон номеров."));
    } catch (const std::exception &e) {
        ASQC.Tag = 0;
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.MaxNumberCarnetToTag"), platform::errorMessage(e));
    }
}

// Gives the highest id plus one, or -1 on failure. Gaps left by deleted rows below the maximum are
// not filled.
qint32 TDM::GetNewId()
{
    try {
        const QVariant max = ASQLite3DBd.scalar(QStringLiteral("select max(id) as nm from Ccod"));
        bool ok = false;
        const qlonglong n = max.toLongLong(&ok);
        // On an empty table max(id) yields null, so the first carnet gets id 1.
        if (!max.isValid() || max.isNull() || !ok || n < 0)
            return 1;
        // Ids must fit 32 bits: after 2147483647 there is no next one, and the handler below turns
        // the exception into -1.
        if (n >= std::numeric_limits<qint32>::max())
            throw platform::ERangeError(QStringLiteral("no free id after ") + QString::number(n));
        return qint32(n + 1);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("Data.TDM.GetNewId"), platform::errorMessage(e));
        return -1;
    }
}

void TDM::CheckCert(TStatusCheckError &result)
{
    try {
        // In template mode the buffer's id belongs to no stored row, so 0 is passed and every row
        // that is not spoiled takes part in the duplicate search.
        const qint64 ownId = Session().EditMode == emTemplate ? 0 : Buf(QStringLiteral("id")).asInteger();
        checkBuffer(*this, ownId, result);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.CheckCert"), platform::errorMessage(e));
        result.code = 2;
        result.text += platform::errorMessage(e) + QLatin1Char('\r');
    }
}

// What true means depends on the status: for csProject the check was accepted and nothing is
// stored, for csIssued and csReturned the row has been updated. Other values, csSpoiled among
// them, give false without a message.
bool TDM::SetStatusCertificate(quint8 status)
{
    try {
        switch (status) {
        case csProject:
            return checkProject(*this);
        case csIssued:
            return issue(*this);
        case csReturned:
            return giveBack(*this);
        default:
            return false;
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("DataModuleCarnet.TDM.SetStatusCertificate"), platform::errorMessage(e));
        return false;
    }
}

// Prepares a new project in the edit buffer from the current carnet without inserting a row. The
// caller learns the outcome from ASQC.Tag: the new serial, or 0 when the buffer must not be used.
void TDM::Template()
{
    try {
        // A spoiled carnet passes its own number on to its replacement; only when that is
        // impossible is the range searched for a free one.
        const qint64 reused = reusableSerial(*this);
        if (reused != 0)
            ASQC.Tag = int(reused);
        else
            MaxNumberCarnetToTag();
        if (ASQC.Tag == 0)
            return;
        const qint32 id = GetNewId();
        if (id == -1) {
            // Without an id there is no new carnet: the editor must not open on an old buffer.
            ASQC.Tag = 0;
            return;
        }

        const QDate now = today();
        auto copy = [this](const char *name) {
            Buf(QLatin1String(name)).setValue(ASQC.value(QLatin1String(name)));
        };
        Buf(QStringLiteral("id")).setAsInteger(id);
        Buf(QStringLiteral("GNumber")).setAsInteger(ASQC.Tag);
        Buf(QStringLiteral("xoqn")).setAsText(Workstation().xoqn);
        Buf(QStringLiteral("NumLocale")).setAsInteger(Workstation().NumLocale);
        for (const char *name : {"CountCountryInput", "CountCountryTransit", "Language", "Money", "rcMasterHolder",
                                 "rcMasterAddress", "rcRepresentativeName", "rcRepresentativeAdr", "rcUse",
                                 "gLanguage", "SumMoneyText", "xoqName", "xoqCity", "CountCountryOutput",
                                 "belay_date", "belay_number"})
            copy(name);

        // A future start is kept; a past or unreadable one becomes today, so a new carnet never
        // starts before the day it is made.
        QDate start = DayNumberValueToDate(ASQC.value(QStringLiteral("IStartDate")));
        if (!start.isValid() || start < now)
            start = now;
        Buf(QStringLiteral("IStartDate")).setAsInteger(DateToDayNumber(start));
        // The last day is included in the year: a start on 10 March 2024 ends on 9 March 2025.
        Buf(QStringLiteral("GEndDate")).setAsInteger(DateToDayNumber(start.addYears(1).addDays(-1)));
        Buf(QStringLiteral("STATUS")).setAsInteger(csProject);
        Buf(QStringLiteral("UserNameStart")).setAsText(CurrentUser().name);
        Buf(QStringLiteral("UserNameReturn")).setAsText(QString());
        // The copy is a carnet of its own, so it gets a fresh identifier and not the one of its
        // source.
        Buf(QStringLiteral("guid")).setAsText(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
        Buf(QStringLiteral("G")).setValue(twoDigitYear());
        // Built from the same office number and serial that the buffer holds, and from today, so
        // the parts agree with what runCheck compares later.
        Buf(QStringLiteral("rFullNum")).setAsText(MakeFullNumber(Workstation().xoqn, quint32(ASQC.Tag), now));
        Buf(QStringLiteral("created")).setAsInteger(DateToDayNumber(now));
        Buf(QStringLiteral("LastDate")).setAsInteger(DateToDayNumber(now));
        // The buffer is reused, and giveBack may have left a return day in it.
        Buf(QStringLiteral("modified")).clear();
    } catch (const std::exception &e) {
        // A failure midway leaves the buffer partly filled; resetting Tag tells the caller not to
        // use it.
        ASQC.Tag = 0;
        WriteErrorEvent(QStringLiteral("Data.TDM.Template"), platform::errorMessage(e));
    }
}
