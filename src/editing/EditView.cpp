#include "editing/EditView.h"

#include "carnet/CarnetServices.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/GuardedHandler.h"
#include "carnet/ListForm.h"
#include "carnet/MainForm.h"
#include "editing/EditForm.h"
#include "store/CarnetRepository.h"

namespace {

const QString kSavePlace = QStringLiteral("EditForm.TfEdit.aOKExecute");

// Until the register follows the repository itself: after a save it reads its list again, with
// its own-carnets filter, the goods following its first carnet.
void reloadRegister()
{
    Guarded(kSavePlace, [] {
        if (!DM)
            return;
        DM->ASQC.close();
        DM->ASQC.open();
        DM->ASQC.first();
        if (platform::Param *goodsId = DM->ASQG.params().findParam(QStringLiteral("id"))) {
            goodsId->setValue(DM->ASQC.value(QStringLiteral("id")));
            DM->ASQG.close();
            DM->ASQG.open();
        }
        if (fList)
            fList->aFilterMyOnlyExecute();
    });
}

// The register stands on the carnet when it lists it.
bool registerLists(qint64 id, const QString &fullNumber)
{
    return DM && DM->ASQC.locate(QStringLiteral("id"), qlonglong(id))
           && DM->ASQC.value(QStringLiteral("rFullNum")).toString() == fullNumber;
}

} // namespace

void RegisterEditView(TfMain &main, const TCarnetServices &services)
{
    main.RegisterView(QStringLiteral("fEdit"), [&main, services](QWidget *parent) {
        auto *edit = new TfEdit(services, parent);
        edit->IsListed = registerLists;
        QObject::connect(&services.carnets, &store::CarnetRepository::carnetSaved, edit, [] { reloadRegister(); });
        QObject::connect(edit, &TfEdit::ChangesPending, &main, &TfMain::EditorChangesPending);
        QObject::connect(edit, &TfEdit::ShowAgain, &main, [&main, edit] { main.SetActiveForm_(edit); });
        QObject::connect(edit, &TfEdit::Closed, &main, &TfMain::EditorClosed);
        return edit;
    });
}
