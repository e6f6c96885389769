// The editor's save: the carnet from the controls, the checks, the event and the repository's
// replacement of the carnet's rows; and cancel.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CarnetDocuments.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/EditBuffer.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormRules.h"
#include "globals/EventIds.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/RichEdit.h"
#include "platform/QueryParams.h"
#include "platform/WideBytes.h"
#include "store/CarnetRepository.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using platform::MsgKind;

namespace {

const QString kPlace = QStringLiteral("EditForm.TfEdit.");

// Whitespace alone counts as blank, so a field holding only spaces or line breaks is still
// reported by the checks in save.
bool blank(const platform::RichEdit *edit)
{
    return edit->plainText().trimmed().isEmpty();
}

} // namespace

// Copies the controls into the shared edit buffer, which writeCarnet later hands to the
// repository. A CoverNumber failure leaves by exception and is caught in save, so nothing is
// written then.
void TfEdit::fillBuffer()
{
    store::Carnet &carnet = services_.editBuffer.carnet;
    const QDate today = QDate::currentDate();
    const auto rich = [](const platform::RichEdit &edit) {
        platform::Param rtf;
        RichEditToParam(edit, rtf);
        return rtf.asBytes();
    };
    // An invalid date is stored as no value, not as a day number.
    const auto day = [](const QDate &date) {
        return date.isValid() ? std::optional<qint64>(DateToDayNumber(date)) : std::nullopt;
    };
    // A missing day becomes a null QVariant, so MaxDate can be called even when the carnet has no
    // created or modified day yet.
    const auto dayValue = [](const std::optional<qint64> &value) {
        return value ? QVariant(qlonglong(*value)) : QVariant();
    };
    // Numbers go in column order: a bad one stops the save with the columns before it filled.
    carnet.GNumber = CoverNumber(EditRefNum->displayText(), QStringLiteral("G a)"));
    carnet.xoqn = CleanText(Workstation().xoqn);
    carnet.NumLocale = Workstation().NumLocale;
    carnet.CountCountryInput = CoverNumber(MaskCountCountryInput->text(), QStringLiteral("G количество стран пребывания"));
    carnet.CountCountryTransit =
        CoverNumber(MaskCountCountryTransit->text(), QStringLiteral("G количество стран транзита"));
    carnet.Language = CarnetLanguage;
    carnet.Money = CleanText(ComboBoxMoney->currentText());
    carnet.rcMasterHolder = rich(*RichEditHN);
    carnet.rcMasterAddress = rich(*RichEditHA);
    carnet.rcRepresentativeName = rich(*RichEditRN);
    carnet.rcUse = rich(*RichEditIntended);
    carnet.GEndDate = day(gEndDate_);
    carnet.IStartDate = day(iStartDate_);
    // Every save puts the carnet back to the project status, whatever status the buffer held
    // before.
    carnet.STATUS = csProject;
    carnet.UserNameStart = CleanText(CurrentUser().name);
    carnet.UserNameReturn = CleanText(QString());
    carnet.gLanguage = CleanText(languageText(QStringLiteral("Language")));
    // Keeps the last two digits of the year as a number: 2025 gives 25, and 2005 gives 5 without a
    // leading zero.
    carnet.G = today.year() % 100;
    carnet.rFullNum = CleanText(TextRefNum->text());
    carnet.SumMoneyText = CleanText(MemoSumma->toPlainText());
    carnet.xoqName = platform::toWideBytes(CleanText(StaticXoqName->text()));
    carnet.xoqCity = CleanText(StaticI->text());
    // Must run before created is set to today at the end of this method. It needs the previous
    // created day, and after that assignment it would work from today's.
    carnet.LastDate = MaxDate(dayValue(carnet.created), dayValue(carnet.modified));
    carnet.CountCountryOutput = CoverNumber(MaskCountCountryOutput->text(), QStringLiteral("G количество выездов"));
    carnet.belay_date = day(DateTimePickerInsurance->date());
    carnet.belay_number = CleanText(EditInsurance->text());
    carnet.created = DateToDayNumber(today);
}

// Passing false lets afterSave close the editor when the register doesn't list the saved carnet.
bool TfEdit::aOKExecute()
{
    return save(false);
}

// Runs the whole save: commit the goods row, fill the buffer, check, ask, log, write and tidy up.
// Returns true only when the repository has accepted the rows; a refused question, a failed check
// or an exception gives false.
bool TfEdit::save(bool fromHide)
{
    if (Session().NeedTerminate)
        return false;
    bool saved = false;
    // Taken before anything touches the goods rows, so the cursor can be put back whichever way
    // the save ends.
    const int goodsRecNo = GoodsPage->cdsD.RecNo();
    try {
        SetHelpLine(QString());
        // Comes before CheckGoods and GoodsToSave, so that both work on the row still being edited
        // as well.
        GoodsPage->CommitActiveRow();
        fillBuffer();
        if (services_.documents.SetStatusCertificate(csProject)) {
            // Problems gathered here don't forbid the save: they lead to a Yes/No question, and
            // Yes goes on with them.
            QString blocking;
            // Field [A] is made of a name and an address, and either one is enough; the message
            // appears only when both are blank.
            if (blank(RichEditHN) && blank(RichEditHA))
                blocking += QStringLiteral("\r\nПоле [A] не может оставаться пустым.");
            if (blank(RichEditIntended))
                blocking += QStringLiteral("\r\nПоле [C] не может оставаться пустым.");
            const TGoodsCheck goods = GoodsPage->CheckGoods();
            blocking += goods.blocking;
            // Warnings are shown for information only. No answer is asked for, and the save
            // continues after the message.
            if (!goods.warnings.isEmpty())
                platform::showMessage(MsgKind::Warning, QStringLiteral("В проекте есть ошибки:\r\n") + goods.warnings);
            // With no problems the question is skipped and go is true at once.
            const bool go = blocking.isEmpty()
                            || platform::showMessage(MsgKind::Warning,
                                                     QStringLiteral("Обнаружены ошибки: \r\n") + blocking
                                                         + QStringLiteral("\r\nВсё равно сохранить?"),
                                                     platform::mbYes | platform::mbNo)
                                   == platform::mbYes;
            if (go) {
                // Read before writeCarnet, which turns the mode into emEdit; read later, a new
                // carnet would be logged as an edited one. A carnet made from a template counts as
                // new here.
                const TEditMode mode = services_.editBuffer.EditMode;
                const bool inserting = mode == emNew || mode == emTemplate;
                WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, inserting ? EventId::NewCarnetSaved : EventId::EditedCarnetSaved,
                           {CurrentUser().name, TextRefNum->text()});
                saved = writeCarnet();
                if (saved)
                    afterSave(fromHide);
            }
        }
    } catch (const std::exception &e) {
        // Reached by failures before the write, such as a bad number in fillBuffer, and by those
        // in afterSave. The repository's own errors are reported inside writeCarnet.
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(kPlace + QStringLiteral("aOKExecute"), message);
        platform::showMessage(MsgKind::Error, QStringLiteral("Сохранить нельзя: ") + message);
    }
    // Only a positive number names a row to return to. This stands after the catch, so it also
    // runs when the save failed.
    if (goodsRecNo > 0)
        GoodsPage->cdsD.SetRecNo(goodsRecNo);
    return saved;
}

// Replaces the stored rows and turns a repository failure into a message and false, so save skips
// afterSave.
bool TfEdit::writeCarnet()
{
    TEditBuffer &buffer = services_.editBuffer;
    const qint64 id = buffer.carnet.id;
    try {
        // Says which stored carnet gives way. A new one replaces nothing, an edited one replaces
        // EditId even if the buffer's id is now different, and the remaining modes replace the row
        // with the buffer's own id. Editing 12 under id 15 therefore passes 12.
        std::optional<qint64> replaced;
        if (buffer.EditMode != emNew)
            replaced = buffer.EditMode == emEdit ? buffer.EditId : id;
        services_.carnets.save(buffer.carnet, GoodsPage->GoodsToSave(qint32(id)), replaced);
    } catch (const std::exception &e) {
        // The transaction is rolled back by now; the editor keeps its changes and its mode.
        const QString message = platform::errorMessage(e);
        platform::showMessage(MsgKind::Error, QStringLiteral("Сохранить невозможно: ") + message);
        SetHelpLine(message);
        return false;
    }
    // Written: a second save replaces this row.
    buffer.EditMode = emEdit;
    // afterSave passes this id to IsListed, so it must be the id just written, not the one
    // replaced.
    buffer.EditId = qint32(id);
    return true;
}

// Decides whether the editor stays open. It stays when the register shows the carnet or when the
// save was started with fromHide; otherwise it closes through aCancelExecute.
void TfEdit::afterSave(bool fromHide)
{
    const qint32 id = services_.editBuffer.EditId;
    // Stays true when no IsListed callback is set or the callback throws, so the editor is not
    // closed on an unanswered question.
    bool shown = true;
    Guarded(kPlace + QStringLiteral("aOKExecute"), [&] {
        if (IsListed)
            shown = IsListed(id, services_.editBuffer.carnet.fullNumber());
    });
    GoodsPage->SetModified(false);
    if (shown || fromHide)
        aNotChangeExecute();
    else
        aCancelExecute();
}

// Closed is emitted last, and not at all if aNotChangeExecute throws, so the window hears of the
// closing only after the pending changes are dropped.
void TfEdit::aCancelExecute()
{
    Guarded(kPlace + QStringLiteral("aCancelExecute"), [this] {
        aNotChangeExecute();
        emit Closed();
    });
}
