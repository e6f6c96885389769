/*
 * Puts a data grid over an item model: a proxy shows the model under the grid's own column list,
 * and the view, its delegate and two headers work on that proxy. Proxy and delegate read columns_
 * in place, so a change of its order or length needs rebuildColumns(), whose reset ends in
 * columnsModelReset(), where widths and current row are applied. The current row travels both
 * ways, through dataRowChanged() and viewRowChanged(), with syncing_ breaking the loop. Drawing,
 * measuring, editing and tooltips take their values from cellValue() and cellText().
 */
#include "globals/grids/qvExtraDBGrids.h"

#include "platform/ClientDataSet.h"
#include "platform/ClientDataSetModel.h"
#include "platform/NumberText.h"
#include "platform/Cp1251.h"
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"
#include "platform/SqlDataSet.h"
#include "platform/SqlDataSetModel.h"
#include "platform/WideBytes.h"

#include <QAbstractProxyModel>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>

// The grid asks the adapters for data with its own role numbers, so the enums must agree;
// otherwise ValueRole and FieldNameRole requests would reach the adapters as unknown roles.
static_assert(int(TqvDBGrid::FieldNameRole) == int(platform::ClientDataSetModel::FieldNameRole));
static_assert(int(TqvDBGrid::ValueRole) == int(platform::ClientDataSetModel::ValueRole));
static_assert(int(TqvDBGrid::FieldNameRole) == int(platform::SqlDataSetModel::FieldNameRole));
static_assert(int(TqvDBGrid::ValueRole) == int(platform::SqlDataSetModel::ValueRole));

// ---------------------------------------------------------------------------------------------
// The grid's columns over the data model: the same rows, one column per grid column, each taken
// from the data model's column of the same field name (none: an empty cell).

class TqvColumnsModel : public QAbstractProxyModel
{
public:
    // The list is kept by pointer, not copied: a changed title is visible at once, while an added,
    // removed or moved column needs columnsChanged().
    TqvColumnsModel(const QList<TqvColumn> *columns, QObject *parent)
        : QAbstractProxyModel(parent), columns_(columns)
    {
    }

    void setSourceModel(QAbstractItemModel *source) override
    {
        // One reset spans the whole swap, so views never read a new source through the old
        // mapping.
        beginResetModel();
        for (const auto &c : connections_)
            disconnect(c);
        connections_.clear();
        QAbstractProxyModel::setSourceModel(source);
        source_ = source;
        if (source) {
            // Once the model is being destroyed it is never asked anything again.
            connections_.append(connect(source, &QObject::destroyed, this, [this] {
                // source_ is already null here, as Qt clears QPointers before it emits destroyed.
                // The grid drops to no rows but keeps its columns, now all mapped to -1.
                beginResetModel();
                srcCols_.fill(-1);
                endResetModel();
            }));
            // Connects with this as context and records the connection, so that the loop above can
            // drop it at the next swap.
            auto add = [this, source](auto signal, auto slot) { connections_.append(connect(source, signal, this, slot)); };
            add(&QAbstractItemModel::modelAboutToBeReset, [this] { beginResetModel(); });
            // remap() has to come before endResetModel(): handlers of modelReset ask for columns
            // and cells straight away.
            add(&QAbstractItemModel::modelReset, [this] { remap(); endResetModel(); });
            // Layout changes are turned into resets, which spares translating persistent indexes;
            // the price is that views lose their selection, which the grid restores in
            // columnsModelReset().
            add(&QAbstractItemModel::layoutAboutToBeChanged, [this] { beginResetModel(); });
            add(&QAbstractItemModel::layoutChanged, [this] { remap(); endResetModel(); });
            add(&QAbstractItemModel::rowsAboutToBeInserted,
                [this](const QModelIndex &p, int first, int last) {
                    // Just top-level rows exist here. The matching end handler uses the same test,
                    // otherwise an endInsertRows() could run without its begin.
                    if (!p.isValid())
                        beginInsertRows(QModelIndex(), first, last);
                });
            add(&QAbstractItemModel::rowsInserted, [this](const QModelIndex &p) {
                if (!p.isValid())
                    endInsertRows();
            });
            add(&QAbstractItemModel::rowsAboutToBeRemoved,
                [this](const QModelIndex &p, int first, int last) {
                    // Removals keep the same pairing as insertions.
                    if (!p.isValid())
                        beginRemoveRows(QModelIndex(), first, last);
                });
            add(&QAbstractItemModel::rowsRemoved, [this](const QModelIndex &p) {
                if (!p.isValid())
                    endRemoveRows();
            });
            add(&QAbstractItemModel::rowsAboutToBeMoved, [this] { beginResetModel(); });
            add(&QAbstractItemModel::rowsMoved, [this] { remap(); endResetModel(); });
            // Source column numbers are cached in srcCols_, so a change in the source's columns
            // makes them stale and calls for a remap.
            add(&QAbstractItemModel::columnsAboutToBeInserted, [this] { beginResetModel(); });
            add(&QAbstractItemModel::columnsInserted, [this] { remap(); endResetModel(); });
            add(&QAbstractItemModel::columnsAboutToBeRemoved, [this] { beginResetModel(); });
            add(&QAbstractItemModel::columnsRemoved, [this] { remap(); endResetModel(); });
            add(&QAbstractItemModel::columnsAboutToBeMoved, [this] { beginResetModel(); });
            add(&QAbstractItemModel::columnsMoved, [this] { remap(); endResetModel(); });
            add(&QAbstractItemModel::dataChanged, [this](const QModelIndex &tl, const QModelIndex &br) {
                // Stretches the change over all grid columns: with 6 columns, a source change in
                // rows 4 to 5 is reported as (4,0) to (5,5). Without columns there is no valid
                // index to report.
                if (tl.isValid() && br.isValid() && columnCount() > 0)
                    emit dataChanged(index(tl.row(), 0), index(br.row(), columnCount() - 1));
            });
            add(&QAbstractItemModel::headerDataChanged, [this](Qt::Orientation o, int first, int last) {
                // Titles belong to the column list, so the source's horizontal header changes are
                // not forwarded.
                if (o == Qt::Vertical)
                    emit headerDataChanged(o, first, last);
            });
        }
        remap();
        // Must precede endResetModel(): the grid's reset handler sets the current row again, and a
        // later clearing would wipe the mark.
        currentRow_ = -1;
        endResetModel();
    }

    // After the column list changed.
    void columnsChanged()
    {
        beginResetModel();
        remap();
        endResetModel();
    }

    // Gives -1 both for a column outside the table and for one whose field the source lacks;
    // callers treat the two alike.
    int sourceColumn(int column) const { return column >= 0 && column < srcCols_.size() ? srcCols_[column] : -1; }

    // The field names of the source model, in its column order.
    QStringList sourceFields() const
    {
        QStringList fields;
        if (!source_)
            return fields;
        for (int c = 0; c < source_->columnCount(); ++c)
            fields.append(sourceFieldName(c));
        return fields;
    }

    int sourceColumnOfField(const QString &fieldName) const
    {
        // Without this test a column with no field name could match a source column whose name is
        // empty.
        if (!source_ || fieldName.isEmpty())
            return -1;
        // Field names compare without regard to case; of several equal names the first source
        // column is taken.
        for (int c = 0; c < source_->columnCount(); ++c)
            if (sourceFieldName(c).compare(fieldName, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    }

    QString sourceFieldName(int column) const
    {
        // Falls back to the header text for models that do not answer FieldNameRole. source_ is
        // used unchecked, so callers test it first.
        QVariant name = source_->headerData(column, Qt::Horizontal, TqvDBGrid::FieldNameRole);
        if (!name.isValid())
            name = source_->headerData(column, Qt::Horizontal, Qt::DisplayRole);
        return name.toString();
    }

    // The row marked in the indicator column.
    void setCurrentRow(int row)
    {
        if (row == currentRow_)
            return;
        // Stored before the signals go out, because the header reads currentRow_ again through
        // headerData() while handling them.
        const int old = currentRow_;
        currentRow_ = row;
        // Rows may have gone since the mark was set, so an old row past the end is not announced.
        if (old >= 0 && old < rowCount())
            emit headerDataChanged(Qt::Vertical, old, old);
        if (row >= 0 && row < rowCount())
            emit headerDataChanged(Qt::Vertical, row, row);
    }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override
    {
        // Indexes are made just for existing cells; with 3 rows, row 3 gives an invalid index. No
        // internal pointer is needed, as the model is flat.
        if (parent.isValid() || row < 0 || column < 0 || row >= rowCount() || column >= columnCount())
            return {};
        return createIndex(row, column);
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    QModelIndex sibling(int row, int column, const QModelIndex &) const override { return index(row, column); }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // source_ turns null by itself when the model dies, and the row count then falls to 0.
        return parent.isValid() || !source_ ? 0 : source_->rowCount();
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(srcCols_.size());
    }
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override
    {
        return !parent.isValid() && rowCount() > 0 && columnCount() > 0;
    }
    bool canFetchMore(const QModelIndex &parent) const override
    {
        // Models that load in portions keep doing so behind the proxy; the fetched rows arrive
        // through the rowsInserted relay.
        return !parent.isValid() && source_ && source_->canFetchMore(QModelIndex());
    }
    void fetchMore(const QModelIndex &parent) override
    {
        if (!parent.isValid() && source_)
            source_->fetchMore(QModelIndex());
    }

    QModelIndex mapToSource(const QModelIndex &proxy) const override
    {
        if (!proxy.isValid() || !source_)
            return {};
        // Rows have the same number on both sides; just the column is translated.
        const int c = sourceColumn(proxy.column());
        return c < 0 ? QModelIndex() : source_->index(proxy.row(), c);
    }
    QModelIndex mapFromSource(const QModelIndex &source) const override
    {
        if (!source.isValid())
            return {};
        // When two grid columns show one field the first is returned: with {2, 0, 2}, source
        // column 2 gives grid column 0.
        const int c = int(srcCols_.indexOf(source.column()));
        return c < 0 ? QModelIndex() : index(source.row(), c);
    }

    QVariant data(const QModelIndex &proxy, int role) const override
    {
        if (!proxy.isValid())
            return {};
        const QModelIndex source = mapToSource(proxy);
        // Field names are answered from the list even where no source column exists. value()
        // yields a default column if the list has become shorter than the mapping.
        if (role == TqvDBGrid::FieldNameRole)
            return columns_->value(proxy.column()).FieldName;
        return source.isValid() ? source.data(role) : QVariant();
    }
    bool setData(const QModelIndex &proxy, const QVariant &value, int role) override
    {
        const QModelIndex source = mapToSource(proxy);
        return source.isValid() && source_->setData(source, value, role);
    }
    Qt::ItemFlags flags(const QModelIndex &proxy) const override
    {
        if (!proxy.isValid())
            return Qt::NoItemFlags;
        const QModelIndex source = mapToSource(proxy);
        // Cells of a column without a source can be selected, so row selection still spans them,
        // but they take no edits.
        return source.isValid() ? source_->flags(source) : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Vertical) {
            // The row header is the indicator column: a triangle on the current row and empty text
            // on the others, in place of row numbers.
            if (role == Qt::DisplayRole)
                return section == currentRow_ ? QStringLiteral("\u25BA") : QString();
            if (role == Qt::TextAlignmentRole)
                return int(Qt::AlignCenter);
            return {};
        }
        // Checked against the list itself, which may differ in length from srcCols_ until
        // columnsChanged() has run.
        if (section < 0 || section >= columns_->size())
            return {};
        if (role == Qt::DisplayRole)
            return columns_->at(section).Title;
        if (role == TqvDBGrid::FieldNameRole)
            return columns_->at(section).FieldName;
        return {};
    }

private:
    void remap()
    {
        // Entry i belongs to column i of the list. The length of this table is the model's column
        // count, so it may be rebuilt only inside a reset.
        srcCols_.clear();
        for (const TqvColumn &c : *columns_)
            srcCols_.append(sourceColumnOfField(c.FieldName));
    }

    // Owned by the grid, which edits it directly.
    const QList<TqvColumn> *columns_;
    QPointer<QAbstractItemModel> source_;
    // Source column number for each grid column, -1 where the field was not found.
    QList<int> srcCols_;
    QList<QMetaObject::Connection> connections_;
    // Row with the triangle, -1 for none.
    int currentRow_ = -1;
};

// ---------------------------------------------------------------------------------------------
// Paints every cell through the grid (default drawing, then the owner's hook) and gives memo and
// rich-text columns an editor placed over the cell.

class TqvDBGridDelegate : public QStyledItemDelegate
{
public:
    explicit TqvDBGridDelegate(TqvDBGrid *grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // Gathers all that drawing needs into one cell record, then lets the grid draw, then the
    // owner's hook, so the hook paints over the finished cell.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TqvDrawCell cell;
        cell.Painter = painter;
        cell.Rect = option.rect;
        cell.Row = index.row();
        cell.DataCol = index.column();
        // Points into the grid's list, so it holds only as long as that list is not changed. It is
        // null for a column past the list's end.
        cell.Column = index.column() < grid_->columnCount() ? &grid_->columns_[index.column()] : nullptr;
        cell.Index = index;
        cell.Selected = option.state & QStyle::State_Selected;
        cell.Focused = grid_->currentIndex() == index;
        // Disabled goes before inactive, so a selected row changes its highlight when the window
        // loses activation or the grid is disabled.
        const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                           : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                    : QPalette::Inactive;
        cell.Brush = cell.Selected ? option.palette.brush(group, QPalette::Highlight)
                                   : option.palette.brush(group, QPalette::Base);
        cell.FontColor = option.palette.color(group, cell.Selected ? QPalette::HighlightedText : QPalette::Text);
        cell.Font = option.font;
        cell.Option = option;

        // Saving around both drawing steps keeps a pen, font or clip set by the hook from reaching
        // the next cell.
        painter->save();
        grid_->defaultDrawColumnCell(cell);
        if (grid_->OnDrawColumnCell)
            grid_->OnDrawColumnCell(*grid_, cell);
        // Drawn last to stay above what the hook painted, and only while the grid itself has the
        // keyboard focus.
        if (cell.Focused && (option.state & QStyle::State_HasFocus) && grid_->hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            // One pixel less on the right and at the bottom: a cell of 100 by 20 gets a frame of
            // 99 by 19.
            focus.rect = option.rect.adjusted(0, 0, -1, -1);
            focus.backgroundColor = cell.Brush.color();
            grid_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, grid_);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Height depends on width through word wrap, so the real column width is used; a hidden
        // column reports 0 and the option's width stands in.
        const int width = grid_->columnWidth(index.column()) > 0 ? grid_->columnWidth(index.column()) : option.rect.width();
        return QSize(width, grid_->cellHeightFor(index.row(), index.column(), width));
    }

    // The column's editor type picks the widget, and the other editor methods recognise it again
    // by its class. The view's parent widget owns it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        switch (editorType(index)) {
        case edsMemo: {
            auto *memo = new QPlainTextEdit(parent);
            memo->setFrameShape(QFrame::Box);
            return memo;
        }
        case edsRTF: {
            auto *rich = new platform::RichEdit(parent);
            rich->setFrameShape(QFrame::Box);
            return rich;
        }
        default:
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant value = grid_->cellValue(index.row(), index.column());
        if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
            // The memo gets decoded text, not raw bytes, the same text that cellText() gives
            // elsewhere.
            memo->setPlainText(grid_->cellText(index.row(), index.column()));
        } else if (auto *rich = qobject_cast<platform::RichEdit *>(editor)) {
            // The rich-text editor loads bytes, so a value held as a string is encoded first; a
            // null value becomes an empty array.
            rich->loadFrom(value.typeId() == QMetaType::QString ? platform::toCp1251(value.toString())
                                                                 : value.toByteArray());
        } else {
            QStyledItemDelegate::setEditorData(editor, index);
        }
    }

    // The type of the value stored now decides what is written back: a string for a string, bytes
    // otherwise. The model passed in is the proxy, which hands the write on to the data model.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QVariant old = grid_->cellValue(index.row(), index.column());
        const bool textField = old.typeId() == QMetaType::QString;
        if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
            const QString text = memo->toPlainText();
            const TqvColumn &column = grid_->column(index.column());
            QVariant value;
            // A string field takes the text as typed, even when empty. A blob is encoded by the
            // column's TypeBlob, the same setting that blobText() decodes with, so text survives
            // the round trip.
            if (textField)
                value = text;
            else if (!text.isEmpty()) // an empty text leaves the blob null
                value = column.TypeBlob == edsWideString ? platform::toWideBytes(text) : platform::toCp1251(text);
            model->setData(index, value, Qt::EditRole);
        } else if (auto *rich = qobject_cast<platform::RichEdit *>(editor)) {
            const QByteArray rtf = rich->saveRtf();
            // fromLatin1 turns each RTF byte into one character, so a string field holds the
            // markup itself.
            model->setData(index, textField ? QVariant(QString::fromLatin1(rtf)) : QVariant(rtf), Qt::EditRole);
        } else {
            QStyledItemDelegate::setModelData(editor, model, index);
        }
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Ordinary editors keep Qt's placing; for the framed ones a cell of 100 by 20 gets an
        // editor of 104 by 24.
        if (editorType(index) == edsDefault) {
            QStyledItemDelegate::updateEditorGeometry(editor, option, index);
            return;
        }
        // A little larger than the cell, so the frame does not hide its text.
        editor->setGeometry(option.rect.adjusted(0, 0, 4, 4));
    }

private:
    TqvEditorType editorType(const QModelIndex &index) const
    {
        // A column past the list's end counts as one with the default editor.
        return index.column() < grid_->columnCount() ? grid_->column(index.column()).EditorType : edsDefault;
    }

    TqvDBGrid *grid_;
};

// ---------------------------------------------------------------------------------------------
// A header whose thickness (the title row's height, the indicator column's width) is the grid's
// to set, whatever its texts would ask for.

class TqvGridHeader : public QHeaderView
{
public:
    TqvGridHeader(Qt::Orientation orientation, QWidget *parent) : QHeaderView(orientation, parent) {}

    void setExtent(int extent)
    {
        // Stored before the layout is refreshed, since sizeHint() reads it.
        extent_ = extent;
        if (orientation() == Qt::Horizontal)
            setFixedHeight(extent);
        else
            setFixedWidth(extent);
        updateGeometry();
    }
    int extent() const { return extent_; }

    QSize sizeHint() const override
    {
        // The length along the header stays Qt's; just the thickness is replaced.
        QSize size = QHeaderView::sizeHint();
        if (orientation() == Qt::Horizontal)
            size.setHeight(extent_);
        else
            size.setWidth(extent_);
        return size;
    }

private:
    // Stays 0 until setExtent(), so the grid sets it for both headers right after creating them.
    int extent_ = 0;
};

// ---------------------------------------------------------------------------------------------

TqvDBGrid::TqvDBGrid(QWidget *parent) : QTableView(parent)
{
    // The model comes first: setModel() also creates the selection model that is connected further
    // down, and the headers set later take their model from the view.
    columnsModel_ = new TqvColumnsModel(&columns_, this);
    setModel(columnsModel_);
    setItemDelegate(new TqvDBGridDelegate(this));
    setWordWrap(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    // Measured once: later font or layout changes never touch the row height again.
    defaultRowHeight_ = fontMetrics().size(0, QStringLiteral("Wg")).height() + 3 + (showGrid() ? 1 : 0);
    indicator_ = new TqvGridHeader(Qt::Vertical, this);
    setVerticalHeader(indicator_);
    QHeaderView *rows = indicator_;
    // Lifts the style's lower limit, so that setDefaultRowHeight() can also set very low rows.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // With text 16 pixels high and grid lines shown, the default is 16 + 3 + 1 = 20 pixels.
    rows->setDefaultSectionSize(defaultRowHeight_);
    // A single click on the indicator column selects nothing.
    rows->setSectionsClickable(false);
    // Room for the triangle plus 6 pixels, but at least 12: a triangle 9 wide gives 15, one 4 wide
    // gives 12.
    indicator_->setExtent(qMax(12, fontMetrics().horizontalAdvance(QChar(0x25BA)) + 6));
    // A double click on the grey indicator column is a double click on its row, as the pick views
    // tell the user.
    connect(indicator_, &QHeaderView::sectionDoubleClicked, this, [this](int row) {
        if (!model() || row < 0 || row >= model()->rowCount())
            return;
        // The current column is kept; with no current cell the column is -1 and qMax makes it 0.
        const QModelIndex index = model()->index(row, qMax(0, currentIndex().column()));
        // Made current before the signal, so that its receivers already find this row in
        // currentDataRow().
        setCurrentIndex(index);
        emit doubleClicked(index);
    });

    titles_ = new TqvGridHeader(Qt::Horizontal, this);
    setHorizontalHeader(titles_);
    QHeaderView *titles = titles_;
    titles->setMinimumSectionSize(1);
    // The title row starts as high as a data row, until setTitleRowHeight() says otherwise.
    titles_->setExtent(defaultRowHeight_);
    titles->setSectionsClickable(true);
    // Dragging a title is allowed, but headerSectionMoved() turns it into a move in the column
    // list.
    titles->setSectionsMovable(true);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Tooltip events for titles go to the header's viewport, not to the grid, so eventFilter()
    // picks them up there.
    titles->viewport()->installEventFilter(this);

    connect(titles, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < columnCount())
            emit titleClick(section);
    });
    connect(titles, &QHeaderView::sectionMoved, this, &TqvDBGrid::headerSectionMoved);
    connect(titles, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Takes over widths set by dragging. Sizes set by applyColumns() are left out through
        // rebuilding_, and hiding a column resizes it to 0, which must not replace its stored
        // width.
        if (!rebuilding_ && section >= 0 && section < columnCount() && !isColumnHidden(section) && size > 0)
            columns_[section].Width = size;
    });
    // Connected after the view and headers made their own connections. Qt calls slots in that
    // order, so the header sections already match the new columns when widths are applied.
    connect(columnsModel_, &QAbstractItemModel::modelReset, this, &TqvDBGrid::columnsModelReset);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { viewRowChanged(current); });
}

TqvDBGrid::~TqvDBGrid()
{
    // An adapter made by setDataSet() is the grid's child and dies after the grid's own members;
    // its destroyed signal would otherwise write to dataCurrentRow_ when that is gone.
    for (const auto &c : dataConnections_)
        disconnect(c);
}

// --- data ----------------------------------------------------------------------------------------

void TqvDBGrid::setDataModel(QAbstractItemModel *model)
{
    // Setting the same model again does nothing, not even a new synchronising of the row.
    if (model == dataModel_)
        return;
    for (const auto &c : dataConnections_)
        disconnect(c);
    dataConnections_.clear();
    dataCurrentRow_ = nullptr;
    // The old adapter is only remembered here and deleted at the end, once the proxy has let go of
    // it.
    QObject *oldAdapter = ownedAdapter_ && ownedAdapter_ != model ? ownedAdapter_.data() : nullptr;
    if (oldAdapter)
        ownedAdapter_ = nullptr;

    dataModel_ = model;
    if (model) {
        // Current-row support is optional and found by name, so a plain item model works too.
        // dataRowChanged(int) has to stay a declared slot, or this lookup fails and the grid no
        // longer follows the data.
        const QMetaObject *meta = model->metaObject();
        const int signal = meta->indexOfSignal("currentRowChanged(int)");
        const int slot = metaObject()->indexOfSlot("dataRowChanged(int)");
        if (signal >= 0 && slot >= 0)
            dataConnections_.append(connect(model, meta->method(signal), this, metaObject()->method(slot)));
        if (meta->indexOfMethod("currentRow()") >= 0) {
            QPointer<QAbstractItemModel> guard(model);
            // Asks the model each time instead of keeping a copy. The answer is -1 if the model
            // has been deleted or the call fails.
            dataCurrentRow_ = [guard] {
                int row = -1;
                if (guard)
                    QMetaObject::invokeMethod(guard, "currentRow", Qt::DirectConnection, Q_RETURN_ARG(int, row));
                return row;
            };
        }
        dataConnections_.append(connect(model, &QObject::destroyed, this, [this] { dataCurrentRow_ = nullptr; }));
    }
    // Comes after dataCurrentRow_ is set: the reset it causes runs columnsModelReset(), which
    // reads the current row through it.
    columnsModel_->setSourceModel(model);
    delete oldAdapter;
}

QAbstractItemModel *TqvDBGrid::dataModel() const
{
    return dataModel_;
}

platform::SqlDataSetModel *TqvDBGrid::setDataSet(platform::SqlDataSet *dataSet)
{
    // The adapter is the grid's child and is replaced by the next model. A null dataset detaches
    // the grid and returns null.
    auto *adapter = dataSet ? new platform::SqlDataSetModel(dataSet, this) : nullptr;
    setDataModel(adapter);
    // Assigned after setDataModel(), which still needs the former adapter in this member in order
    // to delete it.
    ownedAdapter_ = adapter;
    return adapter;
}

platform::ClientDataSetModel *TqvDBGrid::setDataSet(platform::ClientDataSet *dataSet)
{
    auto *adapter = dataSet ? new platform::ClientDataSetModel(dataSet, this) : nullptr;
    setDataModel(adapter);
    ownedAdapter_ = adapter;
    if (adapter) {
        QPointer<platform::ClientDataSet> ds(dataSet);
        // Record numbers start at 1 and rows at 0, so record 5 is row 4; a closed or deleted
        // dataset gives -1.
        dataCurrentRow_ = [ds] { return ds && ds->isActive() ? ds->recNo() - 1 : -1; };
        // setDataModel() has already synchronised, but before this source of the current row was
        // in place, so it is done again.
        syncFromDataModel();
    }
    return adapter;
}

void TqvDBGrid::syncFromDataModel()
{
    // Without a source for the current row this passes -1, which clears the selection.
    dataRowChanged(dataCurrentRow_ ? dataCurrentRow_() : -1);
}

void TqvDBGrid::dataRowChanged(int row)
{
    // Stops the loop: moving the view's current cell below raises viewRowChanged(), and a row
    // pushed by viewRowChanged() comes back here as the model's signal.
    if (syncing_)
        return;
    syncing_ = true;
    // No valid row, or no columns to build an index from: nothing is selected and the triangle
    // goes away.
    if (row < 0 || row >= columnsModel_->rowCount() || columnsModel_->columnCount() == 0) {
        selectionModel()->clear();
        columnsModel_->setCurrentRow(-1);
    } else {
        // The user stays in the same column when the row changes. If there is none or it is
        // hidden, the first visible column is taken, or column 0 when all are hidden.
        int column = currentIndex().isValid() ? currentIndex().column() : -1;
        if (column < 0 || isColumnHidden(column)) {
            column = 0;
            for (int c = 0; c < columnsModel_->columnCount(); ++c)
                if (!isColumnHidden(c)) {
                    column = c;
                    break;
                }
        }
        const QModelIndex index = columnsModel_->index(row, column);
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        if (rowSelect_)
            flags |= QItemSelectionModel::Rows;
        selectionModel()->setCurrentIndex(index, flags);
        // Set here directly, because viewRowChanged() returns at once while syncing_ is on.
        columnsModel_->setCurrentRow(row);
        scrollTo(index);
    }
    syncing_ = false;
}

// The way from view to data: a row chosen by the user gets the triangle and is passed to the
// model.
void TqvDBGrid::viewRowChanged(const QModelIndex &current)
{
    if (syncing_ || rebuilding_ || !current.isValid())
        return;
    columnsModel_->setCurrentRow(current.row());
    if (!dataModel_)
        return;
    // A model without setCurrentRow(int) is just displayed; the grid then keeps a current row of
    // its own.
    if (dataModel_->metaObject()->indexOfMethod("setCurrentRow(int)") < 0)
        return;
    // The model may answer with currentRowChanged during the call; that echo is ignored and the
    // outcome is read back afterwards.
    syncing_ = true;
    QMetaObject::invokeMethod(dataModel_, "setCurrentRow", Qt::DirectConnection, Q_ARG(int, current.row()));
    syncing_ = false;
    // A dataset that cannot leave its row keeps it: show that row again.
    if (dataCurrentRow_) {
        // If the user goes from row 3 to row 7 and the dataset stays on 3, the two differ and
        // dataRowChanged(3) moves the view back.
        const int actual = dataCurrentRow_();
        if (actual != current.row())
            dataRowChanged(actual);
    }
}

void TqvDBGrid::columnsModelReset()
{
    // With default columns a changed field list replaces columns_ and starts a second reset. On
    // that pass the names agree, defaultColumnsFromModel() returns false and the work goes on
    // below, so the recursion ends.
    if (defaultColumns_ && defaultColumnsFromModel()) {
        columnsModel_->columnsChanged(); // comes back here with the new columns
        return;
    }
    applyColumns();
    // The reset has dropped the view's current cell, so it is fetched from the data again.
    syncFromDataModel();
}

// --- columns -------------------------------------------------------------------------------------

bool TqvDBGrid::defaultColumnsFromModel()
{
    // Returns true only if the field names or their order differ from the present columns; an
    // unchanged list keeps its widths and titles.
    const QStringList fields = columnsModel_->sourceFields();
    QStringList current;
    for (const TqvColumn &c : columns_)
        current.append(c.FieldName);
    if (fields == current)
        return false;
    QList<TqvColumn> columns;
    for (int i = 0; i < fields.size(); ++i) {
        const QString title = dataModel_ ? dataModel_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString() : fields[i];
        columns.append(TqvColumn(fields[i], title));
    }
    columns_ = columns;
    return true;
}

void TqvDBGrid::setColumns(const QList<TqvColumn> &columns)
{
    // An empty list means that the columns follow the data model; any other list is the owner's
    // and survives a change of model.
    defaultColumns_ = columns.isEmpty();
    columns_ = columns;
    // The result does not matter here, since the rebuild follows in either case.
    if (defaultColumns_)
        defaultColumnsFromModel();
    rebuildColumns();
}

void TqvDBGrid::rebuildColumns()
{
    columnsModel_->columnsChanged(); // columnsModelReset applies widths and the current row
}

void TqvDBGrid::applyColumns()
{
    // Keeps the sectionResized handler from storing the computed widths, which would turn an
    // automatic width into a fixed one.
    rebuilding_ = true;
    QHeaderView *titles = horizontalHeader();
    for (int i = 0; i < columnCount() && i < titles->count(); ++i) {
        const TqvColumn &c = columns_[i];
        // Shown before measuring, because Qt gives a size hint of 0 for a hidden section. A
        // negative Width means none was set: with a default of 100 and a title needing 140, the
        // column gets 140.
        setColumnHidden(i, false);
        // A column without a width of its own is wide enough for its title.
        titles->resizeSection(i, c.Width >= 0 ? c.Width
                                               : qMax(titles->defaultSectionSize(), titles->sectionSizeHint(i)));
        // Hidden only after the resize, so that the header has the proper width when the column is
        // shown again.
        setColumnHidden(i, !c.Visible);
    }
    rebuilding_ = false;
}

int TqvDBGrid::columnOfField(const QString &fieldName) const
{
    // Searches the grid's columns, not the model's, so a field without a column gives -1. The
    // first of equal names wins.
    for (int i = 0; i < columnCount(); ++i)
        if (columns_[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TqvDBGrid::setColumnVisible(int index, bool visible)
{
    if (index < 0 || index >= columnCount())
        return;
    // As in the other column setters, this ends the default-column mode; otherwise a reset with a
    // changed field list would replace the columns and drop the setting.
    defaultColumns_ = false;
    columns_[index].Visible = visible;
    setColumnHidden(index, !visible);
}

void TqvDBGrid::setColumnTitle(int index, const QString &title)
{
    if (index < 0 || index >= columnCount())
        return;
    defaultColumns_ = false; // a column given a title is the owner's from now on
    columns_[index].Title = title;
    // The proxy reads titles straight from the list, so announcing the change is enough and no
    // reset is needed.
    emit columnsModel_->headerDataChanged(Qt::Horizontal, index, index);
}

void TqvDBGrid::setColumnEditorType(int index, TqvEditorType type)
{
    if (index < 0 || index >= columnCount())
        return;
    defaultColumns_ = false;
    columns_[index].EditorType = type;
    // The editor type also chooses how the cell is drawn, hence the repaint.
    viewport()->update();
}

void TqvDBGrid::setColumnToolTipShow(int index, TqvToolTipShow show)
{
    if (index >= 0 && index < columnCount()) {
        defaultColumns_ = false;
        columns_[index].ToolTipShow = show;
    }
}

void TqvDBGrid::setColumnTypeBlob(int index, TqvTntTypeBlob typeBlob)
{
    if (index < 0 || index >= columnCount())
        return;
    defaultColumns_ = false;
    columns_[index].TypeBlob = typeBlob;
    // The encoding affects the text shown, so the cells are painted again.
    viewport()->update();
}

void TqvDBGrid::setColumnAlignment(int index, Qt::Alignment alignment)
{
    if (index < 0 || index >= columnCount())
        return;
    defaultColumns_ = false;
    columns_[index].Alignment = alignment;
    viewport()->update();
}

void TqvDBGrid::moveColumn(int from, int to)
{
    if (from < 0 || from >= columnCount() || to < 0 || to >= columnCount() || from == to)
        return;
    defaultColumns_ = false;
    // The column ends up at index to: moving 0 to 2 in A, B, C gives B, C, A.
    columns_.move(from, to);
    // The order of the list has changed, so the proxy's mapping and the header widths are set up
    // again.
    rebuildColumns();
}

void TqvDBGrid::headerSectionMoved(int, int oldVisual, int newVisual)
{
    // Columns are kept in their list order; a title dragged elsewhere moves the column itself.
    QHeaderView *titles = horizontalHeader();
    // Undoing the drag would emit sectionMoved and call this method again, so signals are blocked
    // meanwhile.
    const bool blocked = titles->blockSignals(true);
    // With the header back in its old order, visual and logical positions are equal, so the visual
    // numbers can serve as list indexes below.
    titles->moveSection(newVisual, oldVisual);
    titles->blockSignals(blocked);
    moveColumn(oldVisual, newVisual);
}

// --- options -------------------------------------------------------------------------------------

void TqvDBGrid::setDefaultRowHeight(int height)
{
    if (height <= 0)
        return;
    defaultRowHeight_ = height;
    // Applies to the rows in place and to those added later.
    verticalHeader()->setDefaultSectionSize(height);
}

int TqvDBGrid::TitleRowHeight() const
{
    return titles_->extent();
}

void TqvDBGrid::setTitleRowHeight(int height)
{
    if (height > 0)
        titles_->setExtent(height);
}

void TqvDBGrid::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    // Decides which user actions open an editor: none when read-only, otherwise a double click,
    // the edit key or typing.
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
}

void TqvDBGrid::setRowSelect(bool on)
{
    rowSelect_ = on;
    // Sets how clicks select; dataRowChanged() reads rowSelect_ to select in the same way when the
    // data moves the row.
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

bool TqvDBGrid::indicator() const
{
    // isHidden() tells whether the header was hidden on purpose, so the answer is also right
    // before the grid is on screen.
    return !verticalHeader()->isHidden();
}

void TqvDBGrid::setIndicator(bool on)
{
    verticalHeader()->setVisible(on);
}

// --- reading -------------------------------------------------------------------------------------

int TqvDBGrid::currentDataRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

QVariant TqvDBGrid::fieldValue(int row, const QString &fieldName) const
{
    // Reads the data model directly, so fields without a grid column can be read too.
    if (!dataModel_ || row < 0 || row >= dataModel_->rowCount())
        return {};
    const int column = columnsModel_->sourceColumnOfField(fieldName);
    if (column < 0)
        return {};
    const QModelIndex index = dataModel_->index(row, column);
    // The raw value is preferred; models that do not know ValueRole are asked for their edit
    // value.
    QVariant v = index.data(ValueRole);
    if (!v.isValid())
        v = index.data(Qt::EditRole);
    // Null values become an invalid QVariant, so callers need to test isValid() alone.
    return v.isNull() ? QVariant() : v;
}

QVariant TqvDBGrid::cellValue(int row, int column) const
{
    // Here column counts the grid's columns, unlike fieldValue(), which goes by field name. A
    // column without a source field gives an invalid value.
    const QModelIndex index = columnsModel_->index(row, column);
    if (!index.isValid())
        return {};
    QVariant v = index.data(ValueRole);
    if (!v.isValid())
        v = index.data(Qt::EditRole);
    return v.isNull() ? QVariant() : v;
}

QString TqvDBGrid::blobText(const QByteArray &bytes, TqvTntTypeBlob typeBlob)
{
    // RTF is recognised by its content and goes before typeBlob, so markup in a memo column is
    // shown as plain text.
    if (platform::looksLikeRtf(bytes))
        return platform::rtfToPlainText(bytes);
    return typeBlob == edsWideString ? platform::fromWideBytes(bytes) : platform::fromCp1251(bytes);
}

QString TqvDBGrid::cellText(int row, int column) const
{
    const QVariant v = cellValue(row, column);
    if (!v.isValid())
        return QString();
    if (v.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = v.toByteArray();
        const TqvTntTypeBlob typeBlob = column < columnCount() ? columns_[column].TypeBlob : edsString;
        // Only a blob with the default type and no RTF asks the model first; a column set to wide
        // strings is decoded by that setting.
        if (typeBlob == edsString && !platform::looksLikeRtf(bytes)) {
            // A model that knows the field's kind (a wide memo of a client dataset) decodes it.
            const QVariant shown = columnsModel_->index(row, column).data(Qt::DisplayRole);
            // The text "(BLOB)" is taken as a placeholder, not as content, and the bytes are
            // decoded below.
            if (shown.typeId() == QMetaType::QString && shown.toString() != QLatin1String("(BLOB)"))
                return shown.toString();
        }
        return blobText(bytes, typeBlob);
    }
    const QVariant shown = columnsModel_->index(row, column).data(Qt::DisplayRole);
    // The model's display text is preferred over the raw value; if that is a floating-point number
    // it is formatted by decimalText().
    const QVariant &value = shown.isValid() ? shown : v;
    // Figures read the same here as in the edits where they are typed.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return platform::decimalText(value.toDouble());
    return value.toString();
}

QString TqvDBGrid::toolTipText(int row, int column) const
{
    // A negative row stands for the title row. While a cell is being edited there is no tooltip.
    if (!toolTips_ || !dataModel_ || column < 0 || column >= columnCount() || state() == EditingState)
        return QString();
    QString text;
    int height = 0;
    if (row < 0) {
        text = columns_[column].Title;
        height = TitleRowHeight();
    } else {
        if (row >= columnsModel_->rowCount())
            return QString();
        // Cells give a tooltip only in columns set to ttsText; titles do so regardless of that
        // setting.
        if (columns_[column].ToolTipShow == ttsText) {
            const QVariant v = cellValue(row, column);
            // A blob's raw bytes give no tooltip text.
            if (v.isValid() && v.typeId() != QMetaType::QByteArray)
                text = cellText(row, column);
        }
        height = rowHeight(row);
    }
    if (text.isEmpty())
        return QString();
    // The text is measured unwrapped with 4 pixels to spare: text of 96 by 16 fits a cell of 100
    // by 20 and gives no tooltip, while a column 99 wide does.
    const QSize size = QFontMetrics(font()).size(Qt::TextExpandTabs, text);
    if (columnWidth(column) >= size.width() + 4 && height >= size.height() + 4)
        return QString();
    return text;
}

// --- drawing -------------------------------------------------------------------------------------

Qt::Alignment TqvDBGrid::alignmentOf(int row, int column) const
{
    // The column's own horizontal alignment comes first, then the model's, then left. Vertical
    // flags are masked out, so drawCellText() puts the text at the top.
    Qt::Alignment align;
    if (column >= 0 && column < columnCount())
        align = columns_[column].Alignment & Qt::AlignHorizontal_Mask;
    if (!align) {
        const QVariant fieldAlign = columnsModel_->index(row, column).data(Qt::TextAlignmentRole);
        align = Qt::Alignment(fieldAlign.toInt()) & Qt::AlignHorizontal_Mask;
    }
    return align ? align : Qt::AlignLeft;
}

void TqvDBGrid::fillCell(TqvDrawCell &cell) const
{
    cell.Painter->fillRect(cell.Rect, cell.Brush);
}

void TqvDBGrid::drawCellText(TqvDrawCell &cell, const QString &text, Qt::Alignment alignment, bool wordWrap) const
{
    QPainter *p = cell.Painter;
    p->save();
    // Text too long for the cell must not run into its neighbours.
    p->setClipRect(cell.Rect);
    p->setFont(cell.Font);
    p->setPen(cell.FontColor);
    // Margins take 3 pixels in each direction, so 100 by 20 leaves 97 by 17; cellHeightFor()
    // counts on the same 3 pixels.
    const QRect r = cell.Rect.adjusted(2, 2, -1, -1);
    int flags = int(alignment & Qt::AlignHorizontal_Mask);
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    flags |= (alignment & Qt::AlignVertical_Mask) ? int(alignment & Qt::AlignVertical_Mask) : int(Qt::AlignTop);
    flags |= Qt::TextExpandTabs | (wordWrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    p->drawText(r, flags, text);
    p->restore();
}

void TqvDBGrid::drawRichText(QPainter *painter, const QRect &rect, const QByteArray &data, const QColor &textColor) const
{
    // Built afresh for every paint: the blob may have changed, and a cell shows few lines.
    QTextDocument doc;
    // Font and margin are set as in cellHeightFor(); if they differed, the measured height would
    // no longer fit what is drawn here.
    doc.setDefaultFont(font());
    doc.setDocumentMargin(1);
    platform::rtfToDocument(data, doc);
    doc.setTextWidth(rect.width());
    painter->save();
    painter->setClipRect(rect);
    // Moves the document's origin to the cell's corner. The painter's clip was set before in grid
    // coordinates, whereas context.clip below is in document coordinates.
    painter->translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Text without a colour of its own follows the cell, so it stays readable on a selected row.
    context.palette.setColor(QPalette::Text, textColor);
    context.clip = QRectF(0, 0, rect.width(), rect.height());
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}

void TqvDBGrid::defaultDrawColumnCell(TqvDrawCell &cell) const
{
    // Filled before the column test, so a cell without a column still gets its background.
    fillCell(cell);
    if (!cell.Column)
        return;
    const QVariant v = cellValue(cell.Row, cell.DataCol);
    // Only byte values take the rich-text and memo branches; a string in such a column is drawn as
    // ordinary text below.
    if (v.typeId() == QMetaType::QByteArray) {
        if (cell.Column->EditorType == edsRTF) {
            drawRichText(cell.Painter, cell.Rect, v.toByteArray(), cell.FontColor);
            return;
        }
        if (cell.Column->EditorType == edsMemo) {
            QPainter *p = cell.Painter;
            p->save();
            p->setClipRect(cell.Rect);
            p->setFont(cell.Font);
            p->setPen(cell.FontColor);
            // Memo text wraps inside a margin of 2 pixels on each side and does not use the
            // column's alignment.
            p->drawText(cell.Rect.adjusted(2, 2, -2, -2), Qt::TextWordWrap,
                        blobText(v.toByteArray(), cell.Column->TypeBlob));
            p->restore();
            return;
        }
    }
    drawCellText(cell, cellText(cell.Row, cell.DataCol), alignmentOf(cell.Row, cell.DataCol), true);
}

// Measures the way the cell is drawn, wrapped to the given width, and never returns less than the
// default row height.
int TqvDBGrid::cellHeightFor(int row, int column, int width) const
{
    const QVariant v = cellValue(row, column);
    const TqvEditorType type = column >= 0 && column < columnCount() ? columns_[column].EditorType : edsDefault;
    if (v.typeId() == QMetaType::QByteArray && type == edsRTF) {
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(1);
        platform::rtfToDocument(v.toByteArray(), doc);
        doc.setTextWidth(width);
        // Rounded up, so a fraction does not cut the last line: 30.2 becomes 31.
        return qMax(defaultRowHeight_, int(std::ceil(doc.size().height())));
    }
    const QString text = cellText(row, column);
    // Leaves out the 3 pixels of side margin from drawCellText(); a very narrow column still gets
    // a width of 1.
    const int inner = qMax(1, width - 3);
    // The height of 1 << 20, or 1048576 pixels, is there so that it does not limit the wrapped
    // text.
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    // Two lines of 16 pixels give 32 + 3 = 35; one line gives 19, and a default of 20 then wins.
    return qMax(defaultRowHeight_, r.height() + 3);
}

// --- events --------------------------------------------------------------------------------------

void TqvDBGrid::wheelEvent(QWheelEvent *event)
{
    // The owner's hook goes first; if it returns true the event ends there and the grid does not
    // scroll.
    if (OnMouseWheel && OnMouseWheel(event)) {
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

bool TqvDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? toolTipText(index.row(), index.column()) : QString();
        // An empty text removes a tooltip still showing from another cell.
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        // Reported as handled even without a text, so the base class does not show a tooltip of
        // its own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool TqvDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the header's viewport, so this serves the titles, while viewportEvent()
    // serves the cells.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Beyond the last title this is -1, for which toolTipText() returns an empty text.
        const int column = horizontalHeader()->logicalIndexAt(help->pos());
        const QString text = toolTipText(-1, column);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, horizontalHeader()->viewport());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}
