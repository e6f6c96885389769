#include "editing/EditView.h"

#include "carnet/MainForm.h"
#include "editing/EditForm.h"

void RegisterEditView(TfMain &main)
{
    main.RegisterView(QStringLiteral("fEdit"), [&main](QWidget *parent) {
        auto *edit = new TfEdit(parent);
        QObject::connect(edit, &TfEdit::ChangesPending, &main, &TfMain::EditorChangesPending);
        QObject::connect(edit, &TfEdit::ShowAgain, &main, [&main, edit] { main.SetActiveForm_(edit); });
        QObject::connect(edit, &TfEdit::Closed, &main, &TfMain::EditorClosed);
        return edit;
    });
}
