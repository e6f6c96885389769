// The register's handlers: new carnet, template, editing, deletion, issue, return, spoiling, the
// own-carnets filter, sorting by a column and the wheel steps.
#include "carnet/ListForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/EditBuffer.h"
#include "carnet/CarnetDocuments.h"
#include "carnet/Dictionaries.h"
#include "carnet/Workstation.h"
#include "carnet/FormUtils.h"
#include "carnet/GoodsNumbering.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "globals/EventIds.h"
#include "globals/DayNumbers.h"
#include "globals/grids/DataGrid.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/WideBytes.h"
#include "store/CarnetList.h"
#include "store/CarnetRepository.h"
#include "store/CarnetStore.h"

#include <QAction>
#include <QDate>
#include <QUuid>

using platform::MsgKind;

namespace {

// A value of a row of a client dataset whose key field holds the key; invalid when none.
QVariant lookup(platform::ClientDataSet *ds, const QString &keyField, int key, const QString &field)
{
    // A null dataset is allowed on purpose: identityLanguages returns one when there are no
    // languages, and the caller then simply gets no value.
    if (!ds || !ds->isActive())
        return QVariant();
    const int keyIndex = ds->fieldIndex(keyField);
    const int valueIndex = ds->fieldIndex(field);
    if (keyIndex < 0 || valueIndex < 0)
        return QVariant();
    // A plain search from the top: with a repeated key the first row wins. An invalid QVariant
    // tells the caller that the key was not found, and its toString gives an empty text.
    for (int row = 0; row < ds->recordCount(); ++row)
        if (ds->valueAt(row, keyIndex).toInt() == key)
            return ds->valueAt(row, valueIndex);
    return QVariant();
}

// The nested language rows of the workstation's identity data, or null when that data is not open
// or the nested set cannot be had. The error is swallowed because a new carnet can do without the
// chamber's name and city.
platform::ClientDataSet *identityLanguages(TWorkstation &workstation)
{
    try {
        if (!workstation.cdsI.isActive())
            return nullptr;
        return workstation.cdsI.nestedDataSet(QStringLiteral("L"));
    } catch (const std::exception &) {
        return nullptr;
    }
}

} // namespace

// ==================================================================== new, template, edit

void TfList::aNewExecute()
{
    if (!(list_.isOpen() && list_.goodsOpen()))
        return;
    TEditBuffer &buffer = services_.editBuffer;
    // The number comes back through the edit buffer, not as a result; 0 means that there is none
    // and the new carnet is given up. Number and id are both settled before the user is asked for
    // a language.
    services_.documents.MaxNumberCarnetToTag();
    const quint32 number = buffer.serial;
    if (number == 0)
        return;
    const qint32 id = services_.documents.GetNewId();
    if (id == -1)
        return;
    // The picker's choice counts however it was closed.
    const int language = ChooseLanguage ? ChooseLanguage() : int(clEnglish);

    // Taken once and used for the dates, the year and the full number, so they agree even when
    // midnight passes during the call.
    const QDate today = QDate::currentDate();
    const qint64 day = DateToDayNumber(today);
    store::Carnet carnet;
    carnet.id = id;
    carnet.GNumber = number;
    carnet.xoqn = Workstation().xoqn;
    carnet.NumLocale = Workstation().NumLocale;
    carnet.CountCountryInput = 1;
    carnet.CountCountryTransit = 0;
    carnet.Language = language;
    carnet.Money = QString();
    // Valid for one year with the first day counted: a carnet made on 10 March 2024 ends on 9
    // March 2025.
    carnet.GEndDate = DateToDayNumber(today.addYears(1).addDays(-1));
    carnet.IStartDate = day;
    carnet.STATUS = csProject;
    carnet.UserNameStart = CurrentUser().name;
    carnet.UserNameReturn = QString();
    carnet.gLanguage = lookup(&services_.dictionaries.cdsLangs, QStringLiteral("LangId"), language, QStringLiteral("Language")).toString();
    carnet.guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    // The year in two digits as a number: 2024 gives 24 and 2005 gives 5, without a leading zero.
    carnet.G = today.year() % 100;
    carnet.rFullNum = MakeFullNumber(Workstation().xoqn, number, today);
    carnet.SumMoneyText = QString();
    platform::ClientDataSet *languages = identityLanguages(services_.workstation);
    const QVariant chamber = lookup(languages, QStringLiteral("LangID"), language, QStringLiteral("xoqName"));
    // The name is set only when the language was found, and stored as wide characters, which is
    // how the grid's drawing reads it back. The city below is plain text and becomes empty when
    // nothing is found.
    if (chamber.isValid())
        carnet.xoqName = platform::toWideBytes(chamber.toString());
    carnet.xoqCity = lookup(languages, QStringLiteral("LangID"), language, QStringLiteral("xoqCity")).toString();
    carnet.created = day;
    carnet.LastDate = MaxDate(day, QVariant());
    carnet.CountCountryOutput = 1;
    carnet.belay_date = day;
    carnet.belay_number = QString();
    carnet.modified = 0;
    // The carnet is handed over in the edit buffer and not written to the database here. The
    // buffer must be complete, with the old goods cleared, before the signal, because a directly
    // connected editor reads it while the emit is still running.
    buffer.carnet = carnet;
    buffer.goods.clear();
    buffer.EditMode = emNew;
    buffer.EditId = 0;
    emit EditNewCarnet();
}

void TfList::aTemplExecute()
{
    if (!hasCurrentCarnet() || !(list_.isOpen() && list_.goodsOpen()))
        return;
    // Template reports through the buffer as well: a serial of 0 afterwards means there is no copy
    // to edit, so the editor stays closed.
    services_.documents.Template(currentCarnetId());
    if (services_.editBuffer.serial != 0)
        emit EditNewCarnet();
}

void TfList::aEditExecute()
{
    // No rule is tested here; the receiver of the signal checks whether the current carnet may be
    // edited.
    emit EditCurrentCarnet();
}

void TfList::DBGridCarnetsDblClick()
{
    // This handler is connected to the grid's signal without connectHandler, so it needs its own
    // catch. Exceptions from directly connected receivers end up here too.
    try {
        emit OpenCurrentCarnet();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("ListForm.TfList.DBGridCarnetsDblClick"), platform::errorMessage(e));
    }
}

// ==================================================================== delete, issue, return, spoil

void TfList::aDeleteExecute()
{
    // The hasCurrentCarnet test comes first and matters most: currentIsMine is true for the
    // administrator even without a carnet, and the optional below is read without another test.
    if (!hasCurrentCarnet() || !list_.goodsOpen() || currentStatus() != csProject || !currentIsMine())
        return;
    const std::optional<store::Carnet> current = list_.current();
    // Id and number are copied before the deletion, as the list has moved to another carnet by the
    // time the event is written.
    const qint64 id = current->id;
    const QString fullNumber = current->fullNumber();
    if (platform::showMessage(MsgKind::Warning,
                              QStringLiteral("Вы действительно хотите удалить карнет ") + fullNumber + QLatin1Char('?'),
                              platform::mbYes | platform::mbNo)
        != platform::mbYes)
        return;

    try {
        // Only a project may go: a carnet issued meanwhile (by another window or the server's
        // changes) stays, goods and all.
        // The list reads itself again on the repository's word, on its first row.
        services_.carnets.deleteProject(id);
    } catch (const std::exception &e) {
        // The list is read again so that it shows what the database really holds, then the error
        // is raised anew with the id added, as in "... id = 42", for the action's guard to log.
        list_.reload(id);
        throw platform::Exception(platform::errorMessage(e) + QStringLiteral(" id = ") + QString::number(id));
    }
    // Written once the deletion is certain.
    WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, EventId::ProjectDeleted,
               {CurrentUser().name, fullNumber});
}

void TfList::aCompleteExecute()
{
    if (!hasCurrentCarnet() || !(list_.isOpen() && list_.goodsOpen()) || currentStatus() != csProject || !currentIsMine())
        return;
    const qint64 id = currentCarnetId();
    // The goods are read afresh through the repository and checked against the country codes
    // before the user is asked anything, since an issued carnet can no longer be corrected. An
    // empty text means no errors.
    const QString errors =
        CheckGoodsNumbering(GoodsCheckRows(services_.carnets.goods(id)), CountryCodes(services_.dictionaries.cdsCountry));
    if (!errors.isEmpty()) {
        platform::showMessage(MsgKind::Error, QStringLiteral("В проекте есть ошибки:\r\n") + errors);
        return;
    }
    if (platform::showMessage(MsgKind::Warning,
                              QStringLiteral("Внимание, в выданный документ уже невозможно будет внести изменения!"),
                              platform::mbYes | platform::mbCancel)
        != platform::mbYes)
        return;
    // The print view is opened only when the status change succeeded; otherwise the carnet stays
    // as it is and no signal goes out.
    if (services_.documents.SetStatusCertificate(csIssued, id))
        emit PrintCurrentCarnet();
}

void TfList::aReturnExecute()
{
    // Needs no separate test for a current carnet: without one the status is -1, which is neither
    // issued nor overdue. The status seen before the question is also passed on with the change.
    const int status = currentStatus();
    if (!(list_.isOpen() && list_.goodsOpen()) || (status != csIssued && status != csOverdue))
        return;
    if (platform::showMessage(MsgKind::Warning,
                              QStringLiteral("Внимание, отменить изменение статуса уже не удастся! Продолжить?"),
                              platform::mbYes | platform::mbCancel)
        != platform::mbYes)
        return;
    services_.documents.SetStatusCertificate(csReturned, currentCarnetId(), status);
}

void TfList::aCancelCompleteExecute()
{
    if (!list_.goodsOpen() || currentStatus() != csIssued)
        return;
    const qint64 id = list_.currentId();
    const qint64 today = DateToDayNumber(QDate::currentDate());
    try {
        // The list reads itself again on the repository's word, on the same carnet.
        services_.carnets.spoil(id, today);
    } catch (const std::exception &e) {
        // The failure is logged as a database event with the statement and the reason, and is not
        // raised again as it is after a failed deletion. The list is then read again on the same
        // carnet.
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Database, EventId::DatabaseError,
                   {store::kSpoilCarnetSql, platform::errorMessage(e)});
        list_.reload(id);
    }
}

// ==================================================================== filter, sorting, wheel

void TfList::aFilterMyOnlyExecute()
{
    // Cleared first, so that the "mine" hint set further down disappears when the filter is turned
    // off.
    SetHelpLine(QString());
    // Only the administrator may see other users' carnets.
    if (CurrentUser().id != 1)
        aFilterMyOnly->setChecked(true);
    if (!list_.isOpen())
        return;
    // Starts from the query in use and replaces only the user part, so a sort order chosen by a
    // title click survives the change of filter.
    store::CarnetListQuery query = list_.query();
    query.mineOnlyUser = MineOnlyUser();
    if (query.mineOnlyUser)
        SetHelpLine(QStringLiteral(" Мои"));
    list_.close();
    list_.setQuery(query);
    list_.open();
    // Taken after the list is open again, so the session holds the filter text that belongs to the
    // new query.
    Session().ListFilter = list_.carnets().filterText();
}

void TfList::DBGridCarnetsTitleClick(int column)
{
    try {
        // The index comes from the grid's signal and is checked before it is used; a column that
        // cannot be sorted is left alone without closing the list.
        if (column < 0 || column >= DBGridCarnets->columnCount())
            return;
        const QString field = DBGridCarnets->column(column).FieldName;
        if (!store::IsSortableCarnetColumn(field))
            return;
        list_.close();
        try {
            // Rich text has no useful order: the list is only read again from its first row.
            if (!store::IsRichTextCarnetColumn(field))
                list_.setQuery(list_.query().sortedBy(field));
        } catch (...) {
            // If the new order cannot be set, the list is opened again with its old query before
            // the error goes on to the log; otherwise the register would be left with a closed
            // list.
            list_.open();
            throw;
        }
        list_.open();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("ListForm.TfList.DBGridCarnetsTitleClick"), platform::errorMessage(e));
    }
}

namespace {

// Both wheel handlers end here. They run from the event queue with no caller to catch for them, so
// the move is guarded and logged under the given handler's name.
void step(platform::SqlDataSet &ds, int wParam, const char *handler)
{
    Guarded(QStringLiteral("ListForm.TfList.") + QLatin1String(handler), [&ds, wParam] { MoveOneRow(ds, wParam); });
}

} // namespace

void TfList::GetMessageGoBaseC(int wParam)
{
    // The code is passed on unchanged, 1 for back and 2 for on. Moving this dataset changes the
    // current carnet and with it the goods shown below.
    step(list_.carnets(), wParam, "GetMessageGoBaseC");
}

void TfList::GetMessageGoBaseG(int wParam)
{
    // Moves only among the goods of the current carnet; the carnet list keeps its row.
    step(list_.goods(), wParam, "GetMessageGoBaseG");
}
