// The register's widgets, its action rules and the drawing of its grids; the handlers that change
// data are in ListFormActions.cpp.
#include "carnet/ListForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Workstation.h"
#include "platform/ClientDataSet.h"
#include "platform/ReportEngine.h"
#include "platform/SqlConnection.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/ReportDataSets.h"
#include "carnet/ReportPreview.h"
#include "globals/DayNumbers.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/RtfReader.h"
#include "platform/WideBytes.h"
#include "store/CarnetList.h"

#include <QAction>
#include <QUrl>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

// The first register built puts itself here and its destructor clears it again, so other code must
// test it for null before use.
TfList *fList = nullptr;

namespace {

// Prefix of the place names in the error log; connectHandler and the catch blocks below add the
// handler's name, giving for example "ListForm.TfList.aNewExecute".
const QString kPlace = QStringLiteral("ListForm.TfList.");

// Text columns (UTF-8 in the database) painted on one line.
bool isOneLineTextColumn(const QString &field)
{
    // Built once on the first call, since this runs for every cell painted. The match is exact and
    // case-sensitive: "gLanguage" is a text column here, while "Language" is another field and is
    // not in the list.
    static const QStringList names{QStringLiteral("Money"),        QStringLiteral("UserNameStart"),
                                   QStringLiteral("UserNameReturn"), QStringLiteral("gLanguage"),
                                   QStringLiteral("SumMoneyText"), QStringLiteral("xoqCity"),
                                   QStringLiteral("belay_number")};
    return names.contains(field);
}

// Columns whose value is a day number; the drawing passes it through DayNumberToShortDate so that
// the user reads a date instead of the bare number. The new-carnet handler fills GEndDate,
// IStartDate, belay_date and created with such numbers.
bool isDayColumn(const QString &field)
{
    static const QStringList names{QStringLiteral("GEndDate"), QStringLiteral("IStartDate"),
                                   QStringLiteral("LastDate"), QStringLiteral("belay_date"),
                                   QStringLiteral("modified"), QStringLiteral("created")};
    return names.contains(field);
}

// Drops the line breaks without putting a space in their place, so "a\r\nb" becomes "ab". The two
// Unicode separators are removed as well, because text taken from rich text can break lines with
// them instead of CR and LF.
QString oneLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar::LineSeparator);
    text.remove(QChar::ParagraphSeparator);
    return text;
}

// The search result, its goods and the search conditions in the report's preview.
void ShowSearchReport(const TCarnetServices &services)
{
    platform::Report &report = services.report;
    store::CarnetList &list = services.list;
    SqlReportDataSet carnets(list.carnets(), false);
    SqlReportDataSet goods(list.goods(), false);
    ClientReportDataSet conditions(services.searchOptions);
    // The report belongs to the services and outlives this call, while the three data sets are
    // locals. They have to be taken off it on every way out, or the report would keep pointers to
    // destroyed objects.
    auto detach = [&report] {
        for (const QString &name : {kReportCarnetDataSet, kReportGoodsDataSet, kReportSelectDataSet})
            report.setDataSet(name, nullptr);
    };
    // A missing template, a failed prepare or an error in the preview all leave through the catch,
    // which detaches the data sets and passes the exception on to the action's guard.
    try {
        report.positions = nullptr;
        report.loadFromFile(platform::dataPath(QStringLiteral("SearchReport.fr3")));
        report.allowPrintInPreview = true;
        // The names must be the ones the detach above goes through; a data set added under a
        // further name needs adding there too.
        report.setDataSet(kReportCarnetDataSet, &carnets);
        report.setDataSet(kReportGoodsDataSet, &goods);
        report.setDataSet(kReportSelectDataSet, &conditions);
        // The data sets have to be attached before this, as preparing is what runs the template
        // over their rows. The preview then shows the prepared result.
        report.prepare();
        ShowReportPreview(report);
    } catch (...) {
        detach();
        throw;
    }
    detach();
}

} // namespace

// ==================================================================== construction

TfList::TfList(const TCarnetServices &services, const QList<QAction *> &mainActions, QWidget *parent)
    : QWidget(parent), services_(services), list_(services.list), mainActions_(mainActions)
{
    setObjectName(QStringLiteral("fList"));
    // Only the first register becomes the global one; a second instance leaves the pointer alone,
    // and the destructor compares before it clears.
    if (!fList)
        fList = this;
    setFocusPolicy(Qt::StrongFocus);

    // The actions come first in the constructor: the tool bar and the context menu built further
    // down are filled with these pointers, which are null until now.
    aNew = MakeAction(this, "aNew", QStringLiteral("Новый"), QStringLiteral("Сделать новый документ"));
    aTempl = MakeAction(this, "aTempl", QStringLiteral("Шаблон"), QStringLiteral("Создать по шаблону"));
    aEdit = MakeAction(this, "aEdit", QStringLiteral("Редактировать"), QStringLiteral("Редактировать проект"));
    aDelete = MakeAction(this, "aDelete", QStringLiteral("Удалить"), QStringLiteral("Удаление заготовки"));
    aComplete = MakeAction(this, "aComplete", QStringLiteral("Выдать"), QStringLiteral("Пометить документ как выданный"));
    aCancelComplete = MakeAction(this, "aCancelComplete", QStringLiteral("Испорчен"), QStringLiteral("Отменяет выдачу"));
    aReturn = MakeAction(this, "aReturn", QStringLiteral("Вернуть"), QStringLiteral("Отметить документ как возвращённый"));
    aFilterMyOnly = MakeAction(this, "aFilterMyOnly", QStringLiteral("Только мои"),
                               QStringLiteral("Позволяет выбрать режим доступа к чужим карнетам"));
    // Checkable because its state is the filter itself: MineOnlyUser reads the check mark and no
    // other flag is kept.
    aFilterMyOnly->setCheckable(true);
    aSearchReport = MakeAction(this, "aSearchReport", QStringLiteral("Отчёт"),
                               QStringLiteral("Формирует отчёт по результатам поиска"));
    aSearchWord = MakeAction(this, "aSearchWord", QStringLiteral("в Word"), QStringLiteral("Вывести отчёт о поиске в MS Word"));

    connectHandler(aNew, "aNewExecute", &TfList::aNewExecute);
    connectHandler(aTempl, "aTemplExecute", &TfList::aTemplExecute);
    connectHandler(aEdit, "aEditExecute", &TfList::aEditExecute);
    connectHandler(aDelete, "aDeleteExecute", &TfList::aDeleteExecute);
    connectHandler(aComplete, "aCompleteExecute", &TfList::aCompleteExecute);
    connectHandler(aCancelComplete, "aCancelCompleteExecute", &TfList::aCancelCompleteExecute);
    connectHandler(aReturn, "aReturnExecute", &TfList::aReturnExecute);
    connectHandler(aFilterMyOnly, "aFilterMyOnlyExecute", &TfList::aFilterMyOnlyExecute);
    connectHandler(aSearchWord, "aSearchWordExecute", &TfList::aSearchWordExecute);
    // The report is made by a free function and not by a member, so connectHandler cannot take it;
    // the same guard and place name are written out by hand.
    connect(aSearchReport, &QAction::triggered, this, [this] {
        Guarded(QStringLiteral("ListForm.TfList.aSearchReportExecute"), [this] { ShowSearchReport(services_); });
    });
    // The default takes the local path out of the URL, so it suits file URLs only. It is a
    // replaceable member, which lets a caller set its own way of opening after construction.
    OpenDocument = [](const QUrl &url) {
        return OpenLocalFileOrTell(url.toLocalFile(), DocumentNotOpenedText(url.toLocalFile()));
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Each build function creates the widget that the next line puts into the layout, so the calls
    // cannot be moved below the addWidget lines.
    buildToolBar();
    layout->addWidget(tb);
    buildGrids();
    layout->addWidget(Splitter, 1);

    // The menu shares its actions with the tool bar, so SetEnableActions governs both at once and
    // no separate rules are needed for the menu.
    PopupPaper = new QMenu(this);
    PopupPaper->setObjectName(QStringLiteral("PopupPaper"));
    PopupPaper->addActions({aNew, aTempl, aEdit, aDelete, aComplete, aCancelComplete, aReturn});
    DBGridCarnets->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area Qt gives this position in the coordinates of the viewport, not of the grid
    // widget. Mapping it through the grid itself would shift the menu by the height of the title
    // row.
    connect(DBGridCarnets, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupPaper->popup(DBGridCarnets->viewport()->mapToGlobal(pos)); });

    // Has to follow the building of the widgets, since a layout can be given back only to widgets
    // that exist. The destructor stores it again.
    RestoreLayout(this);

    // Ordinary users always see only their own carnets; the administrator starts with all.
    if (CurrentUser().id >= 2)
        aFilterMyOnly->setChecked(true);
    // Called by hand because setChecked does not emit triggered, the signal the handler is
    // connected to. If the list is already open, it is read again here with the right user filter;
    // if not, only the check mark and the help line are settled.
    aFilterMyOnlyExecute();
}

// Stores the layout while the child widgets still exist, as Qt deletes them after this body has
// run. A failure comes back as text and is logged, since closing the register should not fail over
// it.
TfList::~TfList()
{
    QString error;
    if (!StoreLayout(this, &error))
        WriteErrorEvent(kPlace + QStringLiteral("TntFormDestroy"), error);
    if (fList == this)
        fList = nullptr;
}

// Connects an action to a member so that an exception is caught and logged under the handler's own
// name instead of leaving through Qt's signal code. The lambda holds copies of the place and of
// the member pointer, because the parameters are gone when the action fires. The name is a plain
// string and must be changed together with the method.
void TfList::connectHandler(QAction *action, const char *handlerName, void (TfList::*handler)())
{
    const QString place = kPlace + QLatin1String(handlerName);
    connect(action, &QAction::triggered, this,
            [this, place, handler] { Guarded(place, [this, handler] { (this->*handler)(); }); });
}

// Needs the register's own actions to exist. The main window's actions are placed after aReturn,
// before the filter and search buttons.
void TfList::buildToolBar()
{
    tb = new QToolBar(this);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tb->addActions({aNew, aTempl, aEdit});
    tb->addSeparator();
    tb->addActions({aDelete, aComplete});
    tb->addSeparator();
    tb->addAction(aCancelComplete);
    tb->addSeparator();
    tb->addAction(aReturn);
    tb->addActions(mainActions_);
    tb->addSeparator();
    ButtonMyOnly = new QToolButton(tb);
    ButtonMyOnly->setObjectName(QStringLiteral("ButtonMyOnly"));
    // With a default action the button takes its text, check mark and enabled state from the
    // action, so only the action ever has to be changed.
    ButtonMyOnly->setDefaultAction(aFilterMyOnly);
    tb->addWidget(ButtonMyOnly);
    tb->addSeparator();
    ButtonWord = new QToolButton(tb);
    ButtonWord->setObjectName(QStringLiteral("ButtonWord"));
    ButtonWord->setDefaultAction(aSearchWord);
    // addWidget wraps the button in an action of its own, and that action is kept. Inside a tool
    // bar a widget is shown or hidden through this item, not by calling setVisible on the button.
    buttonWordItem_ = tb->addWidget(ButtonWord);
    ButtonReport = new QToolButton(tb);
    ButtonReport->setObjectName(QStringLiteral("ButtonReport"));
    ButtonReport->setDefaultAction(aSearchReport);
    buttonReportItem_ = tb->addWidget(ButtonReport);
    // The search buttons start hidden; there is no search result to report on yet.
    ShowSearchButtons(false);
}

// Builds both grids, binds them to the list's datasets and hands their drawing and wheel events to
// the register. The field names in the columns are also what the drawing code tests, so a renamed
// field must be changed in both places.
void TfList::buildGrids()
{
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));

    DBGridCarnets = new TqvDBGrid(Splitter);
    DBGridCarnets->setObjectName(QStringLiteral("DBGridCarnets"));
    DBGridCarnets->setReadOnly(true);
    DBGridCarnets->setRowSelect(true);
    QList<TqvColumn> carnetColumns{
        {QStringLiteral("rFullNum"), QStringLiteral("№ Карнета")},
        {QStringLiteral("CountCountryInput"), QStringLiteral("Пребывание")},
        {QStringLiteral("CountCountryTransit"), QStringLiteral("Транзит")},
        {QStringLiteral("Language"), QStringLiteral("Язык"), false},
        {QStringLiteral("Money"), QStringLiteral("Валюта")},
        {QStringLiteral("rcMasterHolder"), QStringLiteral("Держатель")},
        {QStringLiteral("rcMasterAddress"), QStringLiteral("Адрес держателя")},
        {QStringLiteral("rcRepresentativeName"), QStringLiteral("Представитель")},
        {QStringLiteral("rcUse"), QStringLiteral("Использование")},
        {QStringLiteral("GEndDate"), QStringLiteral("Действителен до")},
        {QStringLiteral("IStartDate"), QStringLiteral("Дата выдачи")},
        {QStringLiteral("UserNameStart"), QStringLiteral("Выдал (эксперт)")},
        {QStringLiteral("UserNameReturn"), QStringLiteral("Вернул (эксперт)")},
        {QStringLiteral("gLanguage"), QStringLiteral("Язык")},
        {QStringLiteral("SumMoneyText"), QStringLiteral("Сумма")},
        {QStringLiteral("xoqName"), QStringLiteral("Наименование палаты")},
        {QStringLiteral("NumLocale"), QStringLiteral("№ АРМа"), false},
        {QStringLiteral("xoqn"), QStringLiteral("№ палаты"), false},
        {QStringLiteral("xoqCity"), QStringLiteral("Город")},
        {QStringLiteral("CountCountryOutput"), QStringLiteral("Количество выездов")},
        {QStringLiteral("belay_date"), QStringLiteral("дата страховки"), true, Qt::AlignHCenter},
        {QStringLiteral("belay_number"), QStringLiteral("номер страховки")},
        {QStringLiteral("guid"), QString()},
        {QStringLiteral("created"), QStringLiteral("дата создания")},
    };
    // The chamber's name is a blob of wide characters, unlike the rich-text blobs in the other
    // columns, so the grid is told its kind. DBGridCarnetsDrawColumnCell makes the same exception
    // for this field.
    for (TqvColumn &column : carnetColumns)
        if (column.FieldName == QLatin1String("xoqName"))
            column.TypeBlob = edsWideString;
    DBGridCarnets->setColumns(carnetColumns);

    DBGridGoods = new TqvDBGrid(Splitter);
    DBGridGoods->setObjectName(QStringLiteral("DBGridGoods"));
    DBGridGoods->setReadOnly(true);
    DBGridGoods->setRowSelect(true);
    DBGridGoods->setColumns({
        {QStringLiteral("f1Num"), QStringLiteral("Номер")},
        {QStringLiteral("rcf2Goods"), QStringLiteral("Товар")},
        {QStringLiteral("f3Count"), QStringLiteral("Количество")},
        {QStringLiteral("f4Weight"), QStringLiteral("Масса")},
        {QStringLiteral("f5Value"), QStringLiteral("Стоимость")},
        {QStringLiteral("f6Country"), QStringLiteral("Страна")},
        {QStringLiteral("Intf1Num"), QString(), false},
    });
    Splitter->addWidget(DBGridCarnets);
    Splitter->addWidget(DBGridGoods);
    // Extra height is shared three to one: when the window grows by 400 pixels, the carnets gain
    // about 300 and the goods about 100.
    Splitter->setStretchFactor(0, 3);
    Splitter->setStretchFactor(1, 1);

    // The grids are bound once. The filter and sorting handlers close and reopen the list without
    // binding again, so the list must go on using these same two datasets and must outlive the
    // grids.
    DBGridCarnets->setDataSet(&list_.carnets());
    DBGridGoods->setDataSet(&list_.goods());

    DBGridCarnets->OnDrawColumnCell = [this](TqvDBGrid &grid, TqvDrawCell &cell) {
        DBGridCarnetsDrawColumnCell(grid, cell);
    };
    DBGridGoods->OnDrawColumnCell = [this](TqvDBGrid &grid, TqvDrawCell &cell) { DBGridGoodsDrawColumnCell(grid, cell); };

    // The grids do not scroll by themselves: each wheel step moves the dataset one row, after the
    // event is done (the dataset's move repaints the grid).
    const auto wheel = [this](void (TfList::*handler)(int)) {
        // Returns a grid callback for the given handler. The handler pointer is captured by value,
        // as the outer call has long returned when a wheel event arrives.
        return [this, handler](QWheelEvent *event) {
            // Turning the wheel away from the user gives a positive delta and the code 1, one row
            // back; a delta of -120 gives 2, one row on. The size of the delta does not matter:
            // each event is one row.
            const int wParam = event->angleDelta().y() <= 0 ? 2 : 1;
            // With the register as context, Qt drops the queued call if the register is destroyed
            // before it runs.
            QMetaObject::invokeMethod(this, [this, handler, wParam] { (this->*handler)(wParam); }, Qt::QueuedConnection);
            return true;
        };
    };
    DBGridCarnets->OnMouseWheel = wheel(&TfList::GetMessageGoBaseC);
    DBGridGoods->OnMouseWheel = wheel(&TfList::GetMessageGoBaseG);

    connect(DBGridCarnets, &TqvDBGrid::titleClick, this, &TfList::DBGridCarnetsTitleClick);
    // The model index is ignored: the handler works on the list's current carnet and not on the
    // cell that was clicked.
    connect(DBGridCarnets, &QAbstractItemView::doubleClicked, this, [this] { DBGridCarnetsDblClick(); });
}

// Works on the tool bar items kept by buildToolBar, so it cannot be called before that has run.
void TfList::ShowSearchButtons(bool visible)
{
    buttonWordItem_->setVisible(visible);
    buttonReportItem_->setVisible(visible);
}

// Reads the visible flags of the two tool bar items, so the answer stays true after a search even
// while the whole register is hidden behind another view.
bool TfList::SearchButtonsVisible() const
{
    return buttonWordItem_->isVisible() && buttonReportItem_->isVisible();
}

void TfList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    SetHelpLine(QStringLiteral("Здесь можно выбрать нужный документ и операцию над ним"));
    // SetEnableActions skips most of the actions while the register is hidden, so their state may
    // be out of date and is brought up to date here. The widget already counts as visible when Qt
    // delivers this event.
    SetEnableActions();
}

// ==================================================================== rules

bool TfList::hasCurrentCarnet() const
{
    return list_.hasCurrent();
}

// The value -1 stands for no current carnet. It differs from all five status constants used in the
// drawing below, so a rule that compares with one of them fails by itself when nothing is
// selected.
int TfList::currentStatus() const
{
    const std::optional<store::Carnet> current = list_.current();
    return current ? int(current->STATUS) : -1;
}

bool TfList::currentIsMine() const
{
    // The administrator owns everything, even when there is no current carnet; callers therefore
    // have to test for a row separately, as SetEnableActions and the delete and issue handlers do.
    if (CurrentUser().id == 1)
        return true;
    const std::optional<store::Carnet> current = list_.current();
    // Ownership goes by name: the creator's name, which aNewExecute writes, must equal the
    // logged-in user's exactly. A missing name counts as empty.
    return current && current->UserNameStart.value_or(QString()) == CurrentUser().name;
}

std::optional<QString> TfList::MineOnlyUser() const
{
    // Uses the user's name because UserNameStart holds a name too, so the filter and currentIsMine
    // agree about who owns a carnet.
    return aFilterMyOnly->isChecked() ? std::optional<QString>(CurrentUser().name) : std::nullopt;
}

qint64 TfList::currentCarnetId() const
{
    return list_.currentId();
}

// Recomputes every rule from the session, the list and the current carnet and keeps nothing in
// between, so it can be called at any time and as often as needed. The handlers test the carnet
// again themselves, as the state may change between this call and the click.
void TfList::SetEnableActions()
{
    try {
        // Every action here writes the database or starts a second long work.
        const bool running = !Session().NeedTerminate && !platform::BackgroundWork::isRunning();
        const bool listOpen = list_.isOpen();
        const bool goodsOpen = list_.goodsOpen();
        const bool hasRows = !list_.isEmpty();
        // Without rows the status is -1 and the carnet is nobody's, so the rules below need no
        // special case for an empty list.
        const int status = hasRows ? currentStatus() : -1;
        const bool mine = hasRows && currentIsMine();
        const bool admin = CurrentUser().id == 1;

        // Issuing needs an own project; for the administrator every carnet counts as own. This and
        // the next three actions are settled even while the register is hidden.
        aComplete->setEnabled(running && listOpen && goodsOpen && hasRows && status == csProject && mine);
        aFilterMyOnly->setEnabled(running && admin && goodsOpen);
        aSearchReport->setEnabled(running);
        aSearchWord->setEnabled(running);
        // The remaining actions keep their last state while the register is hidden; showEvent
        // calls this method again when it appears.
        if (!isVisible())
            return;
        aNew->setEnabled(running && listOpen && goodsOpen);
        // Any carnet may serve as a template, whatever its status or owner, because the original
        // is only copied from.
        aTempl->setEnabled(running && goodsOpen && hasRows);
        // Ownership is not part of this rule: the receiver of EditCurrentCarnet decides whether
        // the user may edit the carnet.
        aEdit->setEnabled(running && goodsOpen && hasRows && status == csProject);
        aDelete->setEnabled(running && listOpen && goodsOpen && hasRows && status == csProject && mine);
        // Only an issued carnet can be spoiled, whereas the next rule lets an overdue one be
        // returned as well. Neither asks who issued it.
        aCancelComplete->setEnabled(running && goodsOpen && hasRows && status == csIssued);
        aReturn->setEnabled(running && goodsOpen && hasRows && (status == csIssued || status == csOverdue));
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("SetEnableActions"), platform::errorMessage(e));
    }
}

// ==================================================================== drawing

QString TfList::RichToWideString(const QByteArray &rtf)
{
    // Called while cells are painted, so one unreadable blob must cost only its own text and not
    // the drawing of the grid.
    try {
        return platform::rtfToPlainText(rtf);
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("RichToWideString"), platform::errorMessage(e));
        return QString();
    }
}

// Picks the drawing by field and then by value type: the number column in its status colour, blobs
// as plain text, known text columns on one line, day numbers as dates. The order counts, since
// each branch returns before the next is tried. For any other column nothing is painted here and
// at most the brush is changed.
void TfList::DBGridCarnetsDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell)
{
    try {
        if (!cell.Column)
            return;
        const QString field = cell.Column->FieldName;
        const QVariant value = grid.cellValue(cell.Row, cell.DataCol);
        // A focused cell is treated like a selected one, so both get the highlight brush before a
        // branch paints.
        const bool marked = cell.Selected || cell.Focused;
        if (marked)
            cell.Brush = grid.palette().brush(QPalette::Highlight);

        if (field == QLatin1String("rFullNum")) {
            bool ok = false;
            // The status is read by field name from the same row, as it has no column of its own
            // in the grid. When it does not convert to a number, the cell keeps the brush it has.
            const int status = grid.fieldValue(cell.Row, QStringLiteral("STATUS")).toInt(&ok);
            if (ok) {
                const QColor window = grid.palette().color(QPalette::Base);
                const QColor windowText = grid.palette().color(QPalette::Text);
                QColor background;
                QColor font = windowText;
                // Projects are light green, issued carnets light red, overdue red, returned cyan,
                // spoiled yellow and a status of -1 grey. An unknown status leaves the colour
                // invalid, and the test below then changes nothing.
                switch (status) {
                case csProject: background = QColor(0xC8, 0xFF, 0xC8); break;
                case csIssued: background = QColor(0xFF, 0xC8, 0xC8); break;
                case csOverdue: background = QColor(0xFF, 0x00, 0x00); font = window; break;
                case csReturned: background = QColor(0x00, 0xFF, 0xFF); font = window; break;
                case csSpoiled: background = QColor(0xFF, 0xFF, 0x00); break;
                case -1: background = QColor(0xC8, 0xC8, 0xC8); break;
                default: break;
                }
                if (background.isValid()) {
                    // Replaces the highlight brush too, so the status stays readable on the
                    // selected row. The font is set only for a marked cell, where the text colour
                    // meant for the highlight might not show on the status colour.
                    cell.Brush = background;
                    if (marked)
                        cell.FontColor = font;
                }
            }
            grid.defaultDrawColumnCell(cell);
            return;
        }
        // Blobs are recognised by the type of the value and not by a list of names, so a further
        // rich-text column needs no change here.
        if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            // Only the chamber's name is stored as wide characters; every other blob is read as
            // rich text and then joined into one line. Reading one kind as the other would give no
            // usable text.
            const QString text = field == QLatin1String("xoqName") ? platform::fromWideBytes(bytes)
                                                                   : oneLine(RichToWideString(bytes));
            grid.fillCell(cell);
            grid.drawCellText(cell, text, Qt::AlignLeft | Qt::AlignVCenter, false);
            return;
        }
        if (isOneLineTextColumn(field)) {
            grid.fillCell(cell);
            grid.drawCellText(cell, value.toString(), Qt::AlignLeft | Qt::AlignVCenter, false);
            return;
        }
        if (isDayColumn(field)) {
            // The cell is filled first because the text is drawn over whatever is there; without
            // it the old content would show through.
            grid.fillCell(cell);
            grid.drawCellText(cell, DayNumberToShortDate(value), Qt::AlignHCenter | Qt::AlignVCenter, false);
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("DBGridCarnetsDrawColumnCell"), platform::errorMessage(e));
    }
}

// The goods have no status colours or dates to convert, so only the highlight and the rich-text
// blobs are handled here.
void TfList::DBGridGoodsDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell)
{
    try {
        if (!cell.Column)
            return;
        const bool marked = cell.Selected || cell.Focused;
        if (marked)
            cell.Brush = grid.palette().brush(QPalette::Highlight);
        const QVariant value = grid.cellValue(cell.Row, cell.DataCol);
        if (value.typeId() == QMetaType::QByteArray) {
            grid.fillCell(cell);
            grid.drawCellText(cell, oneLine(RichToWideString(value.toByteArray())), Qt::AlignLeft | Qt::AlignVCenter,
                              false);
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + QStringLiteral("DBGridGoodsDrawColumnCell"), platform::errorMessage(e));
    }
}

