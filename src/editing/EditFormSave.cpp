// The editor's save: the buffer from the controls, the checks, the event and the carnet store's
// replacement of the carnet's rows; and cancel.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/ListForm.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormRules.h"
#include "globals/EventIds.h"
#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/RichEdit.h"
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"
#include "store/CarnetStore.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

using platform::MsgKind;

namespace {

const QString kPlace = QStringLiteral("EditForm.TfEdit.");

bool blank(const platform::RichEdit *edit)
{
    return edit->plainText().trimmed().isEmpty();
}

} // namespace

void TfEdit::fillBuffer()
{
    TDM &dm = *DM;
    const QDate today = QDate::currentDate();
    const auto text = [&dm](const char *name, const QString &value) {
        dm.Buf(QLatin1String(name)).setAsText(CleanText(value));
    };
    // Numbers go in column order: a bad one stops the save with the columns before it filled.
    dm.Buf(QStringLiteral("GNumber")).setAsInteger(CoverNumber(EditRefNum->displayText(), QStringLiteral("G a)")));
    text("xoqn", Workstation().xoqn);
    dm.Buf(QStringLiteral("NumLocale")).setAsInteger(Workstation().NumLocale);
    dm.Buf(QStringLiteral("CountCountryInput"))
        .setAsInteger(CoverNumber(MaskCountCountryInput->text(), QStringLiteral("G количество стран пребывания")));
    dm.Buf(QStringLiteral("CountCountryTransit"))
        .setAsInteger(CoverNumber(MaskCountCountryTransit->text(), QStringLiteral("G количество стран транзита")));
    dm.Buf(QStringLiteral("Language")).setAsInteger(CarnetLanguage);
    text("Money", ComboBoxMoney->currentText());
    RichEditToParam(*RichEditHN, dm.Buf(QStringLiteral("rcMasterHolder")));
    RichEditToParam(*RichEditHA, dm.Buf(QStringLiteral("rcMasterAddress")));
    RichEditToParam(*RichEditRN, dm.Buf(QStringLiteral("rcRepresentativeName")));
    RichEditToParam(*RichEditIntended, dm.Buf(QStringLiteral("rcUse")));
    const auto day = [&dm](const char *name, const QDate &date) {
        if (date.isValid())
            dm.Buf(QLatin1String(name)).setAsInteger(DateToDayNumber(date));
        else
            dm.Buf(QLatin1String(name)).clear();
    };
    day("GEndDate", gEndDate_);
    day("IStartDate", iStartDate_);
    dm.Buf(QStringLiteral("STATUS")).setAsInteger(csProject);
    text("UserNameStart", CurrentUser().name);
    text("UserNameReturn", QString());
    text("gLanguage", languageText(QStringLiteral("Language")));
    dm.Buf(QStringLiteral("G")).setAsInteger(today.year() % 100);
    text("rFullNum", TextRefNum->text());
    text("SumMoneyText", MemoSumma->toPlainText());
    dm.Buf(QStringLiteral("xoqName")).setAsBlob(platform::toWideBytes(CleanText(StaticXoqName->text())));
    text("xoqCity", StaticI->text());
    dm.Buf(QStringLiteral("LastDate"))
        .setAsInteger(MaxDate(dm.Buf(QStringLiteral("created")).value(), dm.Buf(QStringLiteral("modified")).value()));
    dm.Buf(QStringLiteral("CountCountryOutput"))
        .setAsInteger(CoverNumber(MaskCountCountryOutput->text(), QStringLiteral("G количество выездов")));
    day("belay_date", DateTimePickerInsurance->date());
    text("belay_number", EditInsurance->text());
    dm.Buf(QStringLiteral("created")).setAsInteger(DateToDayNumber(today));
}

bool TfEdit::aOKExecute()
{
    return save(false);
}

bool TfEdit::save(bool fromHide)
{
    if (Session().NeedTerminate)
        return false;
    bool saved = false;
    const int goodsRecNo = GoodsPage->cdsD.RecNo();
    try {
        SetHelpLine(QString());
        GoodsPage->CommitActiveRow();
        if (!DM)
            throw platform::Exception(QStringLiteral("DM is nil"));
        TDM &dm = *DM;

        fillBuffer();
        if (dm.SetStatusCertificate(csProject)) {
            QString blocking;
            if (blank(RichEditHN) && blank(RichEditHA))
                blocking += QStringLiteral("\r\nПоле [A] не может оставаться пустым.");
            if (blank(RichEditIntended))
                blocking += QStringLiteral("\r\nПоле [C] не может оставаться пустым.");
            const TGoodsCheck goods = GoodsPage->CheckGoods();
            blocking += goods.blocking;
            if (!goods.warnings.isEmpty())
                platform::showMessage(MsgKind::Warning, QStringLiteral("В проекте есть ошибки:\r\n") + goods.warnings);
            const bool go = blocking.isEmpty()
                            || platform::showMessage(MsgKind::Warning,
                                                     QStringLiteral("Обнаружены ошибки: \r\n") + blocking
                                                         + QStringLiteral("\r\nВсё равно сохранить?"),
                                                     platform::mbYes | platform::mbNo)
                                   == platform::mbYes;
            if (go) {
                const bool inserting = Session().EditMode == emNew || Session().EditMode == emTemplate;
                WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, inserting ? EventId::NewCarnetSaved : EventId::EditedCarnetSaved,
                           {CurrentUser().name, TextRefNum->text()});
                saved = writeCarnet();
                if (saved)
                    afterSave(fromHide);
            }
        }
    } catch (const std::exception &e) {
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(kPlace + QStringLiteral("aOKExecute"), message);
        platform::showMessage(MsgKind::Error, QStringLiteral("Сохранить нельзя: ") + message);
    }
    if (goodsRecNo > 0)
        GoodsPage->cdsD.SetRecNo(goodsRecNo);
    return saved;
}

bool TfEdit::writeCarnet()
{
    TDM &dm = *DM;
    platform::SqlConnection &db = dm.ASQLite3DBd;
    const qint32 id = qint32(dm.Buf(QStringLiteral("id")).asInteger());
    try {
        std::optional<qint64> replaced;
        if (Session().EditMode != emNew)
            replaced = Session().EditMode == emEdit ? Session().EditId : id;
        store::SaveCarnet(db, replaced, dm.QueryInsC.params, [this, id] { GoodsPage->InsertGoods(id); });
    } catch (const std::exception &e) {
        // The transaction is rolled back by now; the editor keeps its changes and its mode.
        const QString message = platform::errorMessage(e);
        platform::showMessage(MsgKind::Error, QStringLiteral("Сохранить невозможно: ") + message);
        SetHelpLine(message);
        return false;
    }
    // Written: a second save replaces this row.
    Session().EditMode = emEdit;
    Session().EditId = id;
    return true;
}

void TfEdit::afterSave(bool fromHide)
{
    TDM &dm = *DM;
    const qint32 id = Session().EditId;
    bool shown = false;
    Guarded(kPlace + QStringLiteral("aOKExecute"), [&] {
        dm.ASQC.close();
        dm.ASQC.open();
        dm.ASQC.first();
        if (platform::Param *goodsId = dm.ASQG.params().findParam(QStringLiteral("id"))) {
            goodsId->setValue(dm.ASQC.value(QStringLiteral("id")));
            dm.ASQG.close();
            dm.ASQG.open();
        }
        // The register's own-carnets filter applied anew, which reopens the list.
        if (fList) {
            fList->aFilterMyOnlyExecute();
            fList->aFilterMyOnlyExecute();
        }
        shown = dm.ASQC.locate(QStringLiteral("id"), id)
                && dm.ASQC.value(QStringLiteral("rFullNum")).toString() == dm.Buf(QStringLiteral("rFullNum")).asText();
    });
    GoodsPage->SetModified(false);
    if (shown || fromHide)
        aNotChangeExecute();
    else
        aCancelExecute();
}

void TfEdit::aCancelExecute()
{
    Guarded(kPlace + QStringLiteral("aCancelExecute"), [this] {
        aNotChangeExecute();
        emit Closed();
    });
}
