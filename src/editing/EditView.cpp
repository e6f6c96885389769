/*
 * Registers a factory that builds each editor, answers its question whether a saved carnet is
 * listed, and connects its signals to the main window.
 */
#include "editing/EditView.h"

#include "carnet/CarnetServices.h"
#include "carnet/MainForm.h"
#include "editing/EditForm.h"
#include "store/CarnetList.h"

void RegisterEditView(TfMain &main, const TCarnetServices &services)
{
    main.RegisterView(QStringLiteral("fEdit"), [&main, services](QWidget *parent) {
        auto *edit = new TfEdit(services, parent);
        // The register stands on the saved carnet when it lists it (it reads itself again on the save).
        edit->IsListed = [&list = services.list](qint64 id, const QString &fullNumber) {
            // Moves the list to the saved carnet; a missing id makes afterSave close the editor.
            if (!list.locate(id))
                return false;
            // The full number must match too, so a row with the same id but another number counts
            // as not listed.
            const std::optional<store::Carnet> carnet = list.current();
            return carnet && carnet->fullNumber() == fullNumber;
        };
        QObject::connect(edit, &TfEdit::ChangesPending, &main, &TfMain::EditorChangesPending);
        QObject::connect(edit, &TfEdit::ShowAgain, &main, [&main, edit] { main.SetActiveForm_(edit); });
        QObject::connect(edit, &TfEdit::Closed, &main, &TfMain::EditorClosed);
        return edit;
    });
}
