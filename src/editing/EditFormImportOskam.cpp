// The editor's import from the project system: the login dialog, the worker's hello and project
// request (messages 1025 and 1026) and the project document read into the carnet.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CarnetOptions.h"
#include "carnet/Dictionaries.h"
#include "store/ServerAnswer.h"
#include "carnet/EditBuffer.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "editing/EditFormGoods.h"
#include "editing/EditFormImport.h"
#include "globals/EventIds.h"
#include "globals/DataSetRoutines.h"
#include "platform/FileLimits.h"
#include "platform/DataProtection.h"
#include "platform/DialogLibrary.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/RichEdit.h"
#include "store/OptionNames.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>

namespace {

// startProjectWorker sends one of these numbers with each worker run and picks the handler by the
// number in the reply. The hello exchange comes first; the project is requested after a hello
// answer without a refusal.
constexpr int kHelloMessage = 1025;
constexpr int kProjectMessage = 1026;
// The project request's name in the program's one exchange.
const QString kProjectOwner = QStringLiteral("проект из Oskam");
constexpr char kProgramVersion[] = "1.3.3.5";
constexpr int kRichSize = 9;
const QString kFailedStart = QStringLiteral("Ошибка запуска в программе");

// A file that cannot be opened and an empty file both give an empty text, so GetMessageOskam
// reports the two cases alike.
QString readUtf8(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Keeps the download action in step with the program-wide exchange: the handler follows later
// changes, the last line sets the state at the time of the call. Work under another owner's name
// disables the action.
void TfEdit::followExchange()
{
    // With the form as context object, Qt drops the connection when the form is destroyed.
    connect(&TExchange::Instance(), &TExchange::BusyChanged, this, [this](bool busy) {
        aDownLoadOskam2->setEnabled(!busy || TExchange::Instance().Owner() == kProjectOwner);
    });
    aDownLoadOskam2->setEnabled(!TExchange::Instance().IsBusy());
}

// Gives the exchange back and restores the action. This is also reached when startProjectWorker
// was refused the exchange; if another owner is at work, the action stays disabled until
// BusyChanged reports the end.
void TfEdit::endProjectChain()
{
    aDownLoadOskam2->setEnabled(!TExchange::Instance().IsBusy() || TExchange::Instance().Owner() == kProjectOwner);
    TExchange::Instance().Release(kProjectOwner);
}

// Starts the chain: login dialog, then the exchange, then a queued GetMessageOskam. The rest runs
// after this method has returned, so the Oskam members filled here must keep their values until
// startProjectWorker sends the project request.
void TfEdit::aDownLoadOskam2Execute()
{
    try {
        SetStatusText(QString());
        QString login = services_.options.ReadOption(CurrentUser().name, store::kOptionAccountOskam);
        QString password;
        try {
            password = platform::UnprotectText(services_.options.ReadOption(CurrentUser().name, store::kOptionPasswordOskam));
        } catch (const std::exception &) {
            // Protected under another key (another user, a lost key file): typed again.
            password.clear();
        }
        QString owner;
        QString project;
        const int result = platform::ShowDlgOskamLogin(
            login, password, owner, project, QStringLiteral("Pelmaro :Подключение к Oskam"),
            QStringLiteral("Укажите логин пользователя и номер проекта сертификата!"), QStringLiteral("Имя эксперта"),
            QStringLiteral("Пароль эксперта"), QStringLiteral("Получить"), QStringLiteral("Отменить"),
            QStringLiteral("*"), QStringLiteral("Имя пользователя"), QStringLiteral("Номер проекта сертификата"));
        // Any result other than 1 leaves the stored options, the members and the exchange
        // untouched.
        if (result != 1)
            return;
        qint32 projectId = 0;
        // The parsed number serves as a check and is not used further, since the request carries
        // the text. A number above 2147483647 is refused too, because it does not fit qint32.
        if (!ImportStrToInt(project, &projectId)) {
            platform::showMessage(platform::MsgKind::Warning, QStringLiteral("Номер заготовки вводится цифрами."));
            return;
        }
        // Saved before the server has seen them, so the next dialog starts from this login and
        // password even if the server refuses them.
        services_.options.SaveOption(CurrentUser().name, store::kOptionAccountOskam, login);
        services_.options.SaveOption(CurrentUser().name, store::kOptionPasswordOskam, platform::ProtectText(password));
        OskamLogin = login;
        OskamPassword = password;
        OskamOwner = owner;
        // Sent as typed: a number written with leading zeros ("007") names the project as it stands.
        OskamProjectId = project.trimmed();
        // One exchange at a time in the whole program.
        if (!TExchange::Instance().Acquire(kProjectOwner)) {
            SetStatusText(TExchange::Instance().BusyText());
            return;
        }
        // Must follow Acquire: the BusyChanged handler in followExchange enables the action while
        // this owner holds the exchange, and would undo an earlier disabling.
        aDownLoadOskam2->setEnabled(false);
        // The pair (1, 2) is the chain's own call for "start the worker", not a worker's result;
        // projectChainStep turns it into startProjectWorker.
        QMetaObject::invokeMethod(this, [this] { GetMessageOskam(1, 2); }, Qt::QueuedConnection);
        SetStatusText(QString());
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("TfEdit.aDownLoadOskam2Execute"), platform::errorMessage(e));
        SetStatusText(QStringLiteral("Сбой в программе. Смотри Event Log."));
    }
}

// Runs the worker for one of the two messages. After a successful start the chain goes on in the
// reply; a refused exchange, a failed start and an exception all meet at the end, where the text
// is logged and shown and the chain is closed.
void TfEdit::startProjectWorker(int message)
{
    const QString place = message == kHelloMessage ? QStringLiteral("TfEdit.GetMessageOskam()")
                                                   : QStringLiteral("TfEdit.GetProject");
    QString failure;
    try {
        TExchange &exchange = TExchange::Instance();
        // The chain already took the exchange under this name in aDownLoadOskam2Execute, so the
        // same owner must be let through here. A refusal is thrown to reach the common failure
        // path.
        if (!exchange.Acquire(kProjectOwner))
            throw platform::Exception(exchange.BusyText());
        // The reply can arrive after the editor is gone, so the guard is tested before anything
        // touches the form. A reply with any other message number is ignored.
        const auto reply = [this, guard = QPointer<TfEdit>(this)](const TWorkerReply &reply) {
            if (!guard)
                return;
            if (reply.message == kHelloMessage)
                GetMessageOskam(reply.wParam, reply.lParam);
            else if (reply.message == kProjectMessage)
                GetProject(reply.wParam, reply.lParam);
        };
        // Both messages share these first four fields; the project request appends its own after
        // them, so the order must stay. A hello run carries neither login nor password.
        QStringList fields{message == kHelloMessage ? QStringLiteral("2") : QStringLiteral("12"),
                           QString::number(kWorkerReceiver), QString::number(message),
                           QString::fromLatin1(kProgramVersion)};
        QByteArray secret;
        if (message == kProjectMessage) {
            // The password goes to the worker's stdin, never on its command line.
            fields << OskamLogin << QStringLiteral("*") << OskamOwner << OskamProjectId << CurrentUser().name;
            secret = OskamPassword.toUtf8();
        }
        if (exchange.Start(kProjectOwner, fields, reply, secret))
            return;
        failure = exchange.StartErrorText();
    } catch (const std::exception &e) {
        failure = platform::errorMessage(e);
    }
    const QString text = QStringLiteral("Ошиблись с загрузкой: ") + failure;
    WriteErrorEvent(place, text);
    SetStatusText(text);
    endProjectChain();
}

// Decides what a call with (wParam, lParam) means for either message. It returns true for (0, 2)
// alone: the worker is done and its answer file can be read. (1, 2) starts the worker, lParam 1
// reports a failed start, and any other wParam with lParam 2 is an error. On false the caller must
// just return, as whatever had to be started or closed has been handled here.
bool TfEdit::projectChainStep(int message, int wParam, int lParam, const QString &logPlace,
                              const QString &failedStatus)
{
    // An empty place means the failure is shown in the status line but not logged; GetProject
    // calls it that way.
    const auto end = [this, &logPlace](const QString &logged, const QString &status) {
        if (!logPlace.isEmpty())
            WriteErrorEvent(logPlace, logged);
        SetStatusText(status);
        endProjectChain();
    };
    if (lParam == 1) {
        end(kFailedStart, kFailedStart);
        return false;
    }
    if (lParam != 2)
        return false;
    if (wParam == 1) {
        startProjectWorker(message);
        return false;
    }
    if (wParam != 0) {
        end(QStringLiteral("Ошибка обращения hello"), failedStatus);
        return false;
    }
    return true;
}

// Handles the hello leg: first called with (1, 2) to start the worker, then with the worker's
// reply. The branches that stop here close the chain themselves, while success keeps the exchange
// held for the project request.
void TfEdit::GetMessageOskam(int wParam, int lParam)
{
    const QString place = QStringLiteral("TfEdit.GetMessageOskam()");
    if (!projectChainStep(kHelloMessage, wParam, lParam, place,
                          QStringLiteral("Ошибка обращения GetMessageOskam(hello)")))
        return;
    try {
        const QString answer = readUtf8(platform::dataPath(QStringLiteral("hello.xml")));
        if (answer.isEmpty()) {
            platform::showMessage(platform::MsgKind::Error, QStringLiteral("Сервер вернул пустую строку на hello"));
            endProjectChain();
            return;
        }
        QString refusal;
        store::GetErrorFromServer(answer, refusal);
        if (!refusal.isEmpty()) {
            WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Transfer, EventId::ProgramMessage,
                       {QStringLiteral("TfEdit.GetMessageOskam /sync/hello (DM.GetErrorFromServer) ") + answer});
            platform::showMessage(platform::MsgKind::Error, refusal);
            endProjectChain();
            return;
        }
        // Queued, so the hello reply's handler returns before the second worker is started.
        QMetaObject::invokeMethod(this, [this] { GetProject(1, 2); }, Qt::QueuedConnection);
    } catch (const std::exception &e) {
        WriteErrorEvent(place, platform::errorMessage(e));
        SetStatusText(QStringLiteral("Сбой при разборе"));
        endProjectChain();
    }
}

// Handles the project leg in the same two passes as GetMessageOskam. Once the answer is being
// read, success, a server refusal and an exception all reach the one endProjectChain below.
void TfEdit::GetProject(int wParam, int lParam)
{
    if (!projectChainStep(kProjectMessage, wParam, lParam, QString(), QStringLiteral("Ошибка обращения к Oskam")))
        return;
    try {
        readProject();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("TfEdit.GetProject"), platform::errorMessage(e));
        SetStatusText(QStringLiteral("Сбой при разборе проекта"));
    }
    endProjectChain();
}

// Applies the project file to the carnet and the controls. Size, refusal and XML are checked
// before the first control changes; a bad date or goods number later on leaves the fields set
// before it as imported.
void TfEdit::readProject()
{
    const QString path = platform::dataPath(QStringLiteral("serv.xml"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не открывается %1: %2").arg(path, file.errorString()));
    if (file.size() > platform::sizeLimit::kProject)
        throw platform::Exception(platform::sizeLimit::tooLargeText(path, platform::sizeLimit::kProject));
    // The read is bounded as well, so a file that grows after the size check still cannot bring in
    // more than the limit.
    const QByteArray bytes = file.read(platform::sizeLimit::kProject);
    file.close();
    QString refusal;
    // Looked for before the parse below, which would throw on an answer without a row and hide the
    // server's own words.
    store::GetErrorFromServer(QString::fromUtf8(bytes), refusal);
    if (!refusal.isEmpty()) {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::ServerExchange,
                   {QStringLiteral("TfEdit.GetProject"), QStringLiteral("ошибка из oskam: "), refusal});
        SetStatusText(QStringLiteral("ошибка получения проекта"));
        return;
    }
    const TProjectDocument project(bytes);
    store::Carnet &carnet = services_.editBuffer.carnet;

    // An absent count leaves the field as it was. Absent dates and an absent insurance number do
    // the same, whereas absent rich texts and an absent sumText clear theirs.
    const auto count = [&project](const char *name, QLineEdit *edit) {
        if (const auto text = project.Attribute(QLatin1String(name)))
            edit->setText(*text);
    };
    count("ingoingCountriesCount", MaskCountCountryInput);
    count("transitCountriesCount", MaskCountCountryTransit);
    count("outgoingCountriesCount", MaskCountCountryOutput);

    importLanguage(project.Language(), project.Attribute(QStringLiteral("currency")).value_or(QString()));

    importRichText(carnet.rcMasterHolder, RichEditHN, project.Attribute(QStringLiteral("holder")));
    importRichText(carnet.rcMasterAddress, RichEditHA, project.Attribute(QStringLiteral("address")));
    importRichText(carnet.rcRepresentativeName, RichEditRN, project.Attribute(QStringLiteral("representative")));
    importRichText(carnet.rcUse, RichEditIntended, project.Attribute(QStringLiteral("usage")));

    if (const auto date = project.DayNumberDate(QStringLiteral("expiration")))
        SetGEndDate(*date);
    if (const auto date = project.DayNumberDate(QStringLiteral("issued")))
        SetIStartDate(*date);
    MemoSumma->setPlainText(project.Attribute(QStringLiteral("sumText")).value_or(QString()));

    // Needs the language set by importLanguage above, because the issuer's name and city are
    // looked up by CarnetLanguage.
    importIssuer();

    if (const auto date = project.InsuranceDate())
        DateTimePickerInsurance->setDate(*date);
    if (const auto number = project.Attribute(QStringLiteral("insuranceCertificate")))
        EditInsurance->setText(*number);

    // The whole list is built before importGoods clears the table, so an itemOrder without a valid
    // number leaves the old goods in place.
    importGoods(project.Goods(qint32(carnet.id)));
    SetStatusText(QStringLiteral("Загрузка завершена"));
}

// Sets the language in the editor, the dictionary cursor, the radio group and the goods page, then
// fills the currencies for it. A language that is neither English nor French leaves the radio
// buttons as they are.
void TfEdit::importLanguage(int language, const QString &currency)
{
    CarnetLanguage = quint16(language);
    if (services_.dictionaries.cdsLangs.isActive())
        LocateByKeys(services_.dictionaries.cdsLangs, "LangId", language, 0);
    QAbstractButton *item = language == clEnglish ? RadioGroupLanguageItems->button(0)
                            : language == clFrench ? RadioGroupLanguageItems->button(1)
                                                   : nullptr;
    if (item && !item->isChecked())
        item->setChecked(true); // runs the language change
    // Assigned again because checking the button ran the language change; the imported value has
    // to be the one that stays.
    CarnetLanguage = quint16(language);
    GoodsPage->CarnetLanguage = language;
    // Comes after the language change, so the imported currency is applied last.
    fillCurrencies(language, currency);
}

// Keeps column and control in step by loading the control from the stored bytes. An absent text
// makes the column null and empties the control, while a present but empty text is still converted
// and stored.
void TfEdit::importRichText(std::optional<QByteArray> &column, platform::RichEdit *edit,
                            const std::optional<QString> &text)
{
    if (text)
        column = TextToRich(*text, kRichSize);
    else
        column.reset();
    edit->loadFrom(column.value_or(QByteArray()));
}

// When no identity row is found for the language, both labels keep their former text.
void TfEdit::importIssuer()
{
    QVariant name, city;
    if (identityRow(CarnetLanguage, &name, &city)) {
        StaticXoqName->setText(name.toString());
        StaticI->setText(city.toString());
    }
}

// Replaces all goods with the given rows, in their order; an empty list leaves the table empty.
// Callers therefore pass a completely read list, since the old rows are gone after the first line.
void TfEdit::importGoods(const QList<TGoodsRow> &rows)
{
    GoodsPage->cdsD.Clear();
    for (const TGoodsRow &row : rows)
        GoodsPage->cdsD.Append(row);
    GoodsPage->cdsD.First();
    GoodsPage->SetModified(true);
    // The panels are built from scratch on the new rows (only while the editor shows them).
    if (GoodsPage->GoodsGrid) {
        GoodsPage->FreeGrid();
        GoodsPage->CreateGrid();
    }
    markModified();
}
