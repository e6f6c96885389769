/*
 * Builds two stacked lists of carnets and reads them anew at each show. The constructor creates
 * the panels, the grids and one query per grid, but no list is read until showEvent calls
 * TntFormShow. That handler sets each caption from a count and opens each query with a statement
 * limited to the rows the current user may see. Wheel events return as queued calls that move a
 * query by one row, and the end date column is drawn by the view itself. A failed count is logged
 * and raised again, because callers other than the show handler use the counts too; the show
 * handler logs and goes no further.
 */
#include "carnet/WarnForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "globals/DayNumbers.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataSet.h"
#include "store/CarnetQueries.h"

#include <QDate>
#include <QLabel>
#include <QMetaObject>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWheelEvent>

// Set by the first instance and cleared by that instance's destructor; a second instance made
// meanwhile leaves it alone.
TfWarn *fWarn = nullptr;

namespace {

const QString kPlace = QStringLiteral("WarnForm.TfWarn.");
// Names the column in gridColumns and selects it again in the draw handler, so both must use this
// one constant.
const QString kEndDate = QStringLiteral("GEndDate");

// Validity ends within this many days from today (or has ended).
const int kEndingDays = 31;

// Limits an ordinary user to the carnets he created.
std::optional<QString> listedUser()
{
    // An empty result means no filter. Ids up to 1 get it, while id 2 gets its own name and so
    // only its own carnets.
    if (CurrentUser().id <= 1)
        return std::nullopt;
    return CurrentUser().name;
}

// Both counts run through here, so they share the user filter and the logging. The error is
// written under the caller's handler name and then raised again, leaving the caller to decide what
// a missing count means.
int countCarnets(platform::SqlConnection &database,
                 int (*count)(platform::SqlConnection &, const std::optional<QString> &), const QString &handler)
{
    try {
        return count(database, listedUser());
    } catch (const std::exception &e) {
        WriteErrorEvent(kPlace + handler, platform::errorMessage(e));
        throw;
    }
}

// The list's statement: every carnet out, optionally only those ending before the day given. The
// lists keep the table's order.
void prepareList(platform::SqlDataSet &query, qint64 endsBefore)
{
    // The builder fills these values while it writes the statement, so text and values belong
    // together and must both be replaced on each call. An endsBefore of 0 asks for the list
    // without an end date limit.
    platform::Params params;
    const QString sql = store::CarnetsOutListSql(endsBefore, listedUser(), params);
    // The view can be shown many times, so the query may still be open with the statement of the
    // last show.
    query.close();
    query.setSql(sql);
    query.setReadByPages(true);
    query.params() = params;
}

// The two grids have the same columns and differ only in the title of the number column.
QList<TqvColumn> gridColumns(const QString &numberTitle)
{
    QList<TqvColumn> columns{
        TqvColumn(QStringLiteral("rFullNum"), numberTitle, true, Qt::AlignHCenter),
        TqvColumn(kEndDate, QStringLiteral("Окончание срока действия"), true, Qt::AlignHCenter),
        TqvColumn(QStringLiteral("rcMasterHolder"), QStringLiteral("Держатель")),
        TqvColumn(QStringLiteral("rcRepresentativeName"), QStringLiteral("Представитель")),
    };
    // Widths go by position, and the loop runs to the number of columns: a column added above
    // needs a width here, or the loop reads past the array.
    const int widths[] = {130, 160, 260, 220};
    for (int i = 0; i < columns.size(); ++i)
        columns[i].Width = widths[i];
    // Positions 2 and 3 are the holder and the representative; reordering the list above means
    // changing these indexes.
    columns[2].EditorType = edsRTF;
    columns[3].EditorType = edsRTF;
    return columns;
}

} // namespace

TfWarn::TfWarn(platform::SqlConnection &database, QWidget *parent) : QWidget(parent), database_(database)
{
    setObjectName(QStringLiteral("fWarn"));
    if (!fWarn)
        fWarn = this;

    // Makes one caption with a grid under it. The caption and grid come back through the reference
    // parameters into the members, and the panel is the return value. Object names are given to
    // all three.
    const auto makePanel = [this](const char *name, const char *captionName, QLabel *&caption, TqvDBGrid *&grid,
                                  const char *gridName) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QLatin1String(name));
        caption = new QLabel(panel);
        caption->setObjectName(QLatin1String(captionName));
        caption->setAlignment(Qt::AlignCenter);
        caption->setFrameShape(QFrame::Panel);
        caption->setFrameShadow(QFrame::Raised);
        caption->setMargin(3);
        grid = new TqvDBGrid(panel);
        grid->setObjectName(QLatin1String(gridName));
        grid->setReadOnly(true);
        // The columns are the view's own; only the grid's size is kept between runs.
        grid->setProperty(kNoColumnLayoutProperty, true);
        auto *layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(caption);
        // Stretch 1 gives the grid all the height that the caption leaves free.
        layout->addWidget(grid, 1);
        return panel;
    };
    PanelTop = makePanel("PanelTop", "PanelCapTop", PanelCapTop, qvDBGridTop, "qvDBGridTop");
    PanelBottom = makePanel("PanelBottom", "PanelCapBottom", PanelCapBottom, qvDBGridBottom, "qvDBGridBottom");

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Neither list can be dragged down to nothing, so both stay visible.
    Splitter->setChildrenCollapsible(false);
    Splitter->addWidget(PanelTop);
    Splitter->addWidget(PanelBottom);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Splitter);

    qvDBGridTop->setColumns(gridColumns(QStringLiteral("№ карнета АТА")));
    qvDBGridBottom->setColumns(gridColumns(QStringLiteral("№ карнета")));

    for (TqvDBGrid *grid : {qvDBGridTop, qvDBGridBottom}) {
        // Data rows tall enough for several lines of the holder and representative; the titles
        // keep their height.
        grid->setTitleRowHeight(grid->TitleRowHeight());
        grid->setDefaultRowHeight(4 * grid->DefaultRowHeight());
        // One handler draws for both grids; it works on the grid passed to it and not on a fixed
        // member.
        grid->OnDrawColumnCell = [this](TqvDBGrid &g, TqvDrawCell &cell) { qvDBGridTopDrawColumnCell(g, cell); };
    }

    // The grids do not scroll by themselves: each wheel event moves the list one row, after the
    // event is done.
    const auto wheel = [this](void (TfWarn::*handler)(int)) {
        return [this, handler](QWheelEvent *event) {
            // Only the direction counts, not the distance: a delta of 120 or 240 gives 1 (one row
            // back), and -120 gives 2 (one row on).
            const int wParam = event->angleDelta().y() <= 0 ? 2 : 1;
            // The view is the context object of the queued call, so a call still waiting when the
            // view is destroyed is dropped.
            QMetaObject::invokeMethod(this, [this, handler, wParam] { (this->*handler)(wParam); },
                                      Qt::QueuedConnection);
            return true;
        };
    };
    qvDBGridTop->OnMouseWheel = wheel(&TfWarn::GetMessageGoBaseC);
    qvDBGridBottom->OnMouseWheel = wheel(&TfWarn::GetMessageGoBaseG);

    QueryTop = new platform::SqlDataSet(&database_, this);
    QueryTop->setObjectName(QStringLiteral("QueryTop"));
    QueryBottom = new platform::SqlDataSet(&database_, this);
    QueryBottom->setObjectName(QStringLiteral("QueryBottom"));
    // A read failure reported by signal does not pass through the catch in TntFormShow, so it is
    // logged here under the same place name.
    for (platform::SqlDataSet *query : {QueryTop, QueryBottom})
        connect(query, &platform::SqlDataSet::readFailed, this, [](const QString &message) {
            WriteErrorEvent(QStringLiteral("WarnForm.procedure TfWarn.TntFormShow"), message);
        });
    qvDBGridTop->setDataSet(QueryTop);
    qvDBGridBottom->setDataSet(QueryBottom);
    // Comes last, when the splitter and grids exist and carry their object names.
    RestoreLayout(this);
}

TfWarn::~TfWarn()
{
    // Runs before the grids are unbound below. A failure comes back as text and is only logged, so
    // destruction goes on.
    QString error;
    if (!StoreLayout(this, &error))
        WriteErrorEvent(kPlace + QStringLiteral("TntFormDestroy"), error);
    // The grids let go of the queries before the queries go.
    qvDBGridTop->setDataModel(nullptr);
    qvDBGridBottom->setDataModel(nullptr);
    if (fWarn == this)
        fWarn = nullptr;
}

int TfWarn::FormicReturn(platform::SqlConnection &database)
{
    return countCarnets(database, store::CountCarnetsOut, QStringLiteral("FormicReturn"));
}

int TfWarn::FormicOld(platform::SqlConnection &database)
{
    return countCarnets(database, store::CountCarnetsOverdue, QStringLiteral("FormicOld"));
}

void TfWarn::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window coming back from the task bar is no new show of the view.
    if (!event->spontaneous())
        TntFormShow();
}

void TfWarn::TntFormShow()
{
    // The steps depend on each other only by order: the first one that raises skips all after it.
    // If the upper count fails, neither caption is renewed and neither list is read again.
    try {
        PanelCapTop->setText(QStringLiteral("Количество невозвращённых карнетов ") + QString::number(FormicReturn(database_)));
        prepareList(*QueryTop, 0);
        QueryTop->open();

        // The caption counts the overdue carnets; the list also holds those about to end.
        PanelCapBottom->setText(QStringLiteral("Заканчивается срок действия карнетов ") + QString::number(FormicOld(database_)));
        // The limit is a day number: if today were day 45000, the statement would get 45031.
        prepareList(*QueryBottom, qint64(DateToDayNumber(QDate::currentDate())) + kEndingDays);
        QueryBottom->open();
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("WarnForm.procedure TfWarn.TntFormShow"), platform::errorMessage(e));
    }
}

namespace {

// Shared by both wheel handlers; Guarded receives the handler's own name, so a log entry tells
// which list failed.
void step(platform::SqlDataSet *query, int wParam, const QString &handler)
{
    Guarded(kPlace + handler, [query, wParam] {
        if (query)
            MoveOneRow(*query, wParam);
    });
}

} // namespace

void TfWarn::GetMessageGoBaseC(int wParam)
{
    step(QueryTop, wParam, QStringLiteral("GetMessageGoBaseC"));
}

void TfWarn::GetMessageGoBaseG(int wParam)
{
    step(QueryBottom, wParam, QStringLiteral("GetMessageGoBaseG"));
}

void TfWarn::qvDBGridTopDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell)
{
    try {
        // Returning without drawing leaves the other columns as the grid handles them.
        if (!cell.Column || cell.Column->FieldName.compare(kEndDate, Qt::CaseInsensitive) != 0)
            return;
        // The background must come first, or it would cover the date text.
        grid.fillCell(cell);
        grid.drawCellText(cell, DayNumberToShortDate(grid.cellValue(cell.Row, cell.DataCol)), Qt::AlignHCenter, false);
    } catch (const std::exception &e) {
        // The error stops here, because an exception must not pass out of a paint call into Qt's
        // event handling.
        WriteErrorEvent(kPlace + QStringLiteral("qvDBGridTopDrawColumnCell"), platform::errorMessage(e));
    }
}
