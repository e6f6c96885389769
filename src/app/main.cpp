// Dozazi, the main windowed program: the start-up of the carnet layer with the views of the layers
// above it registered with the main window.
#include "carnet/CarnetServices.h"
#include "carnet/CoverReport.h"
#include "carnet/Dictionaries.h"
#include "carnet/ImportRestore.h"
#include "carnet/MainForm.h"
#include "carnet/OptionsForm.h"
#include "carnet/SearchForm.h"
#include "carnet/Session.h"
#include "carnet/Startup.h"
#include "carnet/UpdatePackage.h"
#include "carnet/UsersForm.h"
#include "carnet/WarnForm.h"
#include "carnet/Workstation.h"
#include "editing/CommonReport.h"
#include "editing/DictionaryView.h"
#include "editing/EditForm.h"
#include "editing/EditView.h"
#include "editing/FormPrint.h"
#include "editing/LanguageForm.h"
#include "editing/PartiesView.h"
#include "editing/PhrasesView.h"
#include "platform/Dialogs.h"
#include "platform/PrivateTemp.h"
#include "platform/ReportEngine.h"
#include "sync/FormSync.h"

namespace {

void registerViews(TfMain &main, const TCarnetServices &services)
{
    TWorkstation &workstation = services.workstation;
    TDictionaries &dictionaries = services.dictionaries;
    store::CarnetRepository &carnets = services.carnets;
    main.RegisterView(QStringLiteral("fUsers"), [&workstation](QWidget *parent) { return new TfUsers(workstation, parent); });
    main.RegisterView(QStringLiteral("fOptions"), [&workstation, &carnets](QWidget *parent) {
        return new TfOptions(workstation, carnets, parent);
    });
    main.RegisterView(QStringLiteral("fWarn"),
                      [&database = services.database](QWidget *parent) { return new TfWarn(database, parent); });
    main.RegisterView(QStringLiteral("fPrint"), [services](QWidget *parent) { return new TfPrint(services, parent); });
    main.hooks.PrintCarnet = [](QWidget *print, qint64 carnetId) { static_cast<TfPrint *>(print)->PrintCarnet(carnetId); };
    main.RegisterView(QStringLiteral("fSync"), [services](QWidget *parent) { return new TfSync(services, parent); });
    RegisterEditView(main, services);
    // F1 in the dictionary views opens their pages like the main window's own.
    TDictionaryView::HelpHook = [&main](const QString &keyword) { main.OpenHelpPage(keyword); };
    main.RegisterDialog(QStringLiteral("fC"), [&dictionaries](QWidget *parent) { return new TfC(dictionaries, parent); });
    main.RegisterDialog(QStringLiteral("fUse"), [&dictionaries](QWidget *parent) { return new TfUse(dictionaries, parent); });
    main.RegisterDialog(QStringLiteral("fSearch"), [services, &dictionaries](QWidget *parent) {
        auto *search = new TfSearch(services, parent);
        search->PickParty = [&dictionaries, search](int part, int langId, QByteArray *name, QByteArray *address) {
            return TfC::Pick(dictionaries, part, langId, search, name, address);
        };
        search->PickPhrase = [&dictionaries, search](int part, int langId, QByteArray *phrase) {
            return TfUse::Pick(dictionaries, part, langId, search, phrase);
        };
        return search;
    });
    main.hooks.EndPick = [] { TDictionaryView::PickMode = false; };
    main.hooks.DictionaryPart = [](bool parties, int part) { (parties ? TfC::HolderPart : TfUse::PhrasePart) = part; };
    main.hooks.UsersRename = [](QWidget *users) { static_cast<TfUsers *>(users)->aRenameUserExecute(); };
    main.hooks.UsersChangePassword = [](QWidget *users) { static_cast<TfUsers *>(users)->aPropUserExecute(); };
    main.hooks.WarnFormicReturn = [&database = services.database] { return TfWarn::FormicReturn(database); };
    main.hooks.WarnFormicOld = [&database = services.database] { return TfWarn::FormicOld(database); };
    // The cover preview offers no print button: printing goes through the print view.
    main.RegisterOperation(QStringLiteral("aView"), [&main, &report = services.report, &carnets = services.carnets] {
        report.allowPrintInPreview = false;
        // The cover template calls them; the preview has its own print context: a copy of the
        // cover, whatever the print view printed last.
        RegisterReportFunctions(report, std::make_shared<TPrintContext>());
        ReportGreen(report, carnets, main.CurrentCarnetId());
    });
    // The update package and the dictionary rebuilds of the "Файл" menu.
    RegisterUpdateOperations(main, services);
    // The archive restore and the import of restore data.
    RegisterImportOperations(main, services);
    main.hooks.EditIsModified = [](QWidget *edit) {
        const auto *editor = qobject_cast<TfEdit *>(edit);
        return editor && editor->IsModified();
    };
}

QObject *createLanguagePicker(TfMain &main)
{
    auto *picker = new TfLanguage(&main);
    picker->setObjectName(QStringLiteral("fLanguage"));
    main.hooks.ChooseLanguage = [picker] {
        platform::dialogs().exec(picker);
        return int(picker->GetLanguage());
    };
    return picker;
}

} // namespace

int main(int argc, char **argv)
{
    // The run state of this run, in place before anything reads it.
    TSession session;
    // Before anything holds a secret: no core dumps; what killed runs left is removed.
    platform::startProcessPrivately();
    StartupHooks hooks;
    hooks.RegisterViews = registerViews;
    hooks.CreateLanguagePicker = createLanguagePicker;
    return RunDozazi(session, argc, argv, hooks);
}
