/*
 * Builds the page in code and ties its four actions to one TSyncChain, created as its child
 * object. Control goes from an action through a Guarded handler into the chain; the chain answers
 * through its AppendLog and StateChanged callbacks, which lead to the log and to UpdateActions.
 * The export is the exception: it runs here in the handler through a TSyncExport, with exporting_
 * set while it works. UpdateActions works the states out afresh from the chain, the exchange, the
 * background work and exporting_, so whatever changes one of these has to end in a call of it.
 */
#include "sync/FormSync.h"

#include "carnet/CommonCarnet.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/WorkerProcess.h"
#include "globals/FormLayoutStore.h"
#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "sync/SyncChain.h"
#include "sync/SyncExport.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The handler's name is added to this prefix, as in "FormSync.TfSync.aStart2Execute", to tell
// Guarded and the event log where an error arose.
const QString kPlace = QStringLiteral("FormSync.TfSync.");

} // namespace

TfSync::TfSync(const TCarnetServices &services, QWidget *parent) : QWidget(parent), services_(services)
{
    setObjectName(QStringLiteral("fSync"));
    // The chain has to exist before UpdateActions first runs at the end of the constructor, which
    // reads its state without a null check.
    chain_ = new TSyncChain(services_, this);
    chain_->AppendLog = [this](const QString &entry) { AppendLog(entry); };
    chain_->StateChanged = [this] { UpdateActions(); };

    aStart2 = MakeAction(this, "aStart2", QStringLiteral("Старт"), QStringLiteral("Отправить карнеты в ЦБД"));
    aBreak = MakeAction(this, "aBreak", QStringLiteral("Прервать"),
                        QStringLiteral("Прерывает процесс передачи данных на сервер."));
    aSaveToFile = MakeAction(this, "aSaveToFile", QStringLiteral("В файл"),
                             QStringLiteral("Выгрузить карнеты в файл для передачи на сервер независимым от "
                                            "настоящей программы транспортом."));
    aLoadFromFile2 = MakeAction(this, "aLoadFromFile2", QStringLiteral("Данные из ЦБД"),
                                QStringLiteral("Получить данные восстановления"));
    aStart2->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    aBreak->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    aSaveToFile->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    aLoadFromFile2->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    connect(aStart2, &QAction::triggered, this, &TfSync::aStart2Execute);
    connect(aBreak, &QAction::triggered, this, &TfSync::aBreakExecute);
    connect(aSaveToFile, &QAction::triggered, this, &TfSync::aSaveToFileExecute);
    connect(aLoadFromFile2, &QAction::triggered, this, &TfSync::aLoadFromFile2Execute);

    pStat = new QWidget(this);
    pStat->setObjectName(QStringLiteral("pStat"));
    sep2 = new QToolBar(pStat);
    sep2->setObjectName(QStringLiteral("sep2"));
    sep2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    sep2->addActions({aStart2, aBreak});
    sep2->addSeparator()->setObjectName(QStringLiteral("sep1"));
    sep2->addActions({aSaveToFile, aLoadFromFile2});
    const QList<QPair<QAction *, const char *>> buttons{{aStart2, "ButtonCarnetsToServer"},
                                                        {aBreak, "ButtonBreak"},
                                                        {aSaveToFile, "ButtonCarnetsToFile"},
                                                        {aLoadFromFile2, "ButtonClaimsToFile"}};
    // widgetForAction finds a button only after addActions has put the action on the toolbar, so
    // this loop has to stay below those calls. The buttons get object names of their own,
    // different from those of their actions.
    for (const auto &[action, name] : buttons) {
        QWidget *button = sep2->widgetForAction(action);
        button->setObjectName(QLatin1String(name));
        button->setMinimumSize(86, 37);
    }

    mLog = new QPlainTextEdit(pStat);
    mLog->setObjectName(QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Background and text are both taken from the tooltip colours, so that the pair fits together.
    QPalette palette = mLog->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, palette.color(QPalette::ToolTipText));
    mLog->setPalette(palette);

    auto *statLayout = new QVBoxLayout(pStat);
    statLayout->setContentsMargins(0, 0, 0, 0);
    statLayout->setSpacing(0);
    statLayout->addWidget(sep2);
    statLayout->addWidget(mLog);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pStat);

    // Another chain of the program taking or giving back the exchange changes what may start.
    connect(&TExchange::Instance(), &TExchange::BusyChanged, this, &TfSync::UpdateActions);
    connect(&platform::BackgroundWork::instance(), &platform::BackgroundWork::runningChanged, this,
            &TfSync::UpdateActions);
    // Sets the first states; the signals connected above report only later changes.
    UpdateActions();
    RestoreLayout(this);
}

TfSync::~TfSync()
{
    // The override cursor belongs to the application, not to the page: without this it would stay
    // a wait cursor if the page went during a run.
    setBusyCursor(false);
    QString error;
    // Stored in the destructor's body because the child widgets still exist here; the base class
    // deletes them afterwards. A failure goes to the event log and does not stop the destruction.
    if (!StoreLayout(this, &error))
        WriteErrorEvent(kPlace + QStringLiteral("TntFormDestroy"), error);
}

void TfSync::AppendLog(const QString &entry)
{
    QString text = entry;
    // The pair goes first: were the lone "\r" replaced first, "a\r\nb" would become "a\n\nb" and
    // show an empty line. An empty entry is appended too and gives a blank line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    mLog->appendPlainText(text);
}

void TfSync::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    TntFormShow();
}

void TfSync::TntFormShow()
{
    SetHelpLine(QStringLiteral("Работа с ЦБД"));
}

void TfSync::UpdateActions()
{
    // Long work (this export, a search, a Word export) reads the database on a connection of its
    // own: no chain starts meanwhile, and a running chain's steps wait for its end.
    const bool working = platform::BackgroundWork::isRunning();
    // The page's own export counts as running here, so neither chain can be started during it.
    const bool running = chain_->IsRunning() || exporting_ || working;
    const bool free = !TExchange::Instance().IsBusy();
    aStart2->setEnabled(!running && free);
    aLoadFromFile2->setEnabled(!running && free);
    // The export only reads the database: it is no exchange with the server.
    aSaveToFile->setEnabled(!exporting_ && !working);
    // A break can be pressed once per run: the flag stays set until the next run begins, and the
    // button stays grey while the chain winds down.
    aBreak->setEnabled(chain_->IsRunning() && !chain_->BreakFlag());
    // The wait cursor belongs to a synchronisation, not to the fetching of restore data, and goes
    // as soon as the break is pressed.
    setBusyCursor(chain_->Running() == TSyncChain::Chain::Sync && !chain_->BreakFlag());
}

void TfSync::setBusyCursor(bool busy)
{
    // Qt keeps override cursors on a stack, and UpdateActions comes here many times in a run.
    // Without this check each call would push another cursor, and the single restore at the end
    // would leave the others in place.
    if (busy == busyCursor_)
        return;
    busyCursor_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfSync::aStart2Execute()
{
    Guarded(kPlace + QStringLiteral("aStart2Execute"), [this] { chain_->aStart2Execute(); });
}

void TfSync::aBreakExecute()
{
    Guarded(kPlace + QStringLiteral("aBreakExecute"), [this] { chain_->aBreakExecute(); });
}

void TfSync::aLoadFromFile2Execute()
{
    Guarded(kPlace + QStringLiteral("aLoadFromFile2Execute"), [this] { chain_->aLoadFromFile2Execute(); });
}

void TfSync::aSaveToFileExecute()
{
    Guarded(kPlace + QStringLiteral("aSaveToFileExecute"), [this] {
        // The handler is public and can be called without the action, so the state is asked again
        // here.
        if (!aSaveToFile->isEnabled())
            return;
        // No chain may start while the export reads the database.
        exporting_ = true;
        UpdateActions();
        TSyncExport exporter(services_, [this](const QString &line) { AppendLog(line); });
        exporter.onProgress = [](int done, int total) {
            SetStatusText(QStringLiteral("Выгружено карнетов: %1 из %2").arg(done).arg(total));
        };
        exporter.aSaveToFileExecute();
        // Clears the last progress text, such as "Выгружено карнетов: 50 из 50".
        SetStatusText(QString());
        exporting_ = false;
        UpdateActions();
    });
}
