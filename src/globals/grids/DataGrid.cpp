/*
 * Shows a data model through a configurable list of columns and keeps the view's current row in
 * step with the dataset's. Data passes from the source model through columnsModel_, which is the
 * model the view itself uses, with columns_ describing what is shown. Row changes travel both
 * ways: dataRowChanged brings dataset moves into the view, viewRowChanged sends the user's moves
 * back, and syncing_ keeps one from setting off the other. Replacing or moving columns resets
 * columnsModel_, after which columnsModelReset applies the widths and restores the row. The
 * drawing, measuring and tooltip code all start from cellValue and cellText.
 */
#include "globals/grids/DataGrid.h"

#include "globals/grids/GridCellDelegate.h"
#include "globals/grids/GridColumnsModel.h"
#include "globals/grids/GridHeader.h"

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

// The grid asks whichever adapter it has with its own role numbers, so these must match both
// adapters; a difference stops the build.
static_assert(int(TqvDBGrid::FieldNameRole) == int(platform::ClientDataSetModel::FieldNameRole));
static_assert(int(TqvDBGrid::ValueRole) == int(platform::ClientDataSetModel::ValueRole));
static_assert(int(TqvDBGrid::FieldNameRole) == int(platform::SqlDataSetModel::FieldNameRole));
static_assert(int(TqvDBGrid::ValueRole) == int(platform::SqlDataSetModel::ValueRole));

TqvDBGrid::TqvDBGrid(QWidget *parent) : QTableView(parent)
{
    columnsModel_ = new TqvColumnsModel(&columns_, this);
    // setModel also creates the selection model, which the last connection below relies on. Later
    // data changes go through columnsModel_->setSourceModel, so that this selection model and its
    // connection stay in place.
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
    // The style's own minimum could otherwise keep rows taller than the height asked for.
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(defaultRowHeight_);
    rows->setSectionsClickable(false);
    // Wide enough for the triangle character with 6 pixels to spare, and at least 12.
    indicator_->setExtent(qMax(12, fontMetrics().horizontalAdvance(QChar(0x25BA)) + 6));
    // A double click on the grey indicator column is a double click on its row, as the pick views
    // tell the user.
    connect(indicator_, &QHeaderView::sectionDoubleClicked, this, [this](int row) {
        if (!model() || row < 0 || row >= model()->rowCount())
            return;
        // Keeps the current column; without a current cell its number is -1, which becomes 0.
        const QModelIndex index = model()->index(row, qMax(0, currentIndex().column()));
        // The row is made current before the signal goes out, so a handler that reads the current
        // row finds the one clicked.
        setCurrentIndex(index);
        emit doubleClicked(index);
    });

    titles_ = new TqvGridHeader(Qt::Horizontal, this);
    setHorizontalHeader(titles_);
    QHeaderView *titles = titles_;
    titles->setMinimumSectionSize(1);
    titles_->setExtent(defaultRowHeight_);
    titles->setSectionsClickable(true);
    titles->setSectionsMovable(true);
    titles->setHighlightSections(false);
    titles->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Tooltip events for titles go to the header's own viewport and would not reach viewportEvent
    // of the grid, hence the filter.
    titles->viewport()->installEventFilter(this);

    connect(titles, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0 && section < columnCount())
            emit titleClick(section);
    });
    connect(titles, &QHeaderView::sectionMoved, this, &TqvDBGrid::headerSectionMoved);
    connect(titles, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        // Stores widths the user drags. Changes made by applyColumns are shut out by rebuilding_,
        // and the size 0 that hiding a column reports must not replace its real width.
        if (!rebuilding_ && section >= 0 && section < columnCount() && !isColumnHidden(section) && size > 0)
            columns_[section].Width = size;
    });
    // Connected after the view and both headers have attached themselves to the model, so their
    // sections already match the new columns when columnsModelReset sets widths.
    connect(columnsModel_, &QAbstractItemModel::modelReset, this, &TqvDBGrid::columnsModelReset);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { viewRowChanged(current); });
}

TqvDBGrid::~TqvDBGrid()
{
    // Adapters are children of the grid and are destroyed in the base class destructor, when
    // dataCurrentRow_ is already gone; without this their destroyed signal would still run the
    // lambda that clears it.
    for (const auto &c : dataConnections_)
        disconnect(c);
}

// --- data ----------------------------------------------------------------------------------------

void TqvDBGrid::setDataModel(QAbstractItemModel *model)
{
    if (model == dataModel_)
        return;
    for (const auto &c : dataConnections_)
        disconnect(c);
    dataConnections_.clear();
    // The old reader goes first, so that nothing during the switch asks the previous dataset for
    // its row.
    dataCurrentRow_ = nullptr;
    // The old adapter is remembered here but deleted last, unless the caller is passing that same
    // adapter in again.
    QObject *oldAdapter = ownedAdapter_ && ownedAdapter_ != model ? ownedAdapter_.data() : nullptr;
    if (oldAdapter)
        ownedAdapter_ = nullptr;

    dataModel_ = model;
    if (model) {
        const QMetaObject *meta = model->metaObject();
        // Signal and slot are looked up by name, so a model takes part in row tracking by having
        // the right members, with no common base class. A model without them is still shown, but
        // does not report its moves.
        const int signal = meta->indexOfSignal("currentRowChanged(int)");
        const int slot = metaObject()->indexOfSlot("dataRowChanged(int)");
        if (signal >= 0 && slot >= 0)
            dataConnections_.append(connect(model, meta->method(signal), this, metaObject()->method(slot)));
        if (meta->indexOfMethod("currentRow()") >= 0) {
            // The reader may outlive the model; the guarded pointer then makes it answer -1,
            // meaning no row.
            QPointer<QAbstractItemModel> guard(model);
            dataCurrentRow_ = [guard] {
                int row = -1;
                if (guard)
                    QMetaObject::invokeMethod(guard, "currentRow", Qt::DirectConnection, Q_RETURN_ARG(int, row));
                return row;
            };
        }
        dataConnections_.append(connect(model, &QObject::destroyed, this, [this] { dataCurrentRow_ = nullptr; }));
    }
    // Comes after the connections and the row reader are in place, so that a sync during the
    // switch already asks the new model.
    columnsModel_->setSourceModel(model);
    // By now columnsModel_ has left the old adapter, so no view code is still reading from it.
    delete oldAdapter;
}

QAbstractItemModel *TqvDBGrid::dataModel() const
{
    return dataModel_;
}

platform::SqlDataSetModel *TqvDBGrid::setDataSet(platform::SqlDataSet *dataSet)
{
    auto *adapter = dataSet ? new platform::SqlDataSetModel(dataSet, this) : nullptr;
    setDataModel(adapter);
    // Set after setDataModel, which needs the previous value to find and delete the old adapter.
    // Storing the new one earlier would lose the old one until the grid is destroyed.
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
        // Replaces the reader setDataModel installed. Record numbers start at 1 and rows at 0, so
        // record 5 is row 4; a closed or deleted dataset gives -1.
        dataCurrentRow_ = [ds] { return ds && ds->isActive() ? ds->recNo() - 1 : -1; };
        // The sync inside setDataModel could not use this reader yet, so the row is fetched again.
        syncFromDataModel();
    }
    return adapter;
}

void TqvDBGrid::syncFromDataModel()
{
    dataRowChanged(dataCurrentRow_ ? dataCurrentRow_() : -1);
}

void TqvDBGrid::dataRowChanged(int row)
{
    // The grid is itself moving the row at this moment, and the dataset's echo of that move must
    // not start another one.
    if (syncing_)
        return;
    syncing_ = true;
    // Without a row or a column there is no cell to make current, so selection and row marker are
    // cleared instead.
    if (row < 0 || row >= columnsModel_->rowCount() || columnsModel_->columnCount() == 0) {
        selectionModel()->clear();
        columnsModel_->setCurrentRow(-1);
    } else {
        // Moving to another record keeps the user's column. If that is missing or hidden, the
        // first visible column is taken, or column 0 when all are hidden.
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
        columnsModel_->setCurrentRow(row);
        scrollTo(index);
    }
    syncing_ = false;
}

void TqvDBGrid::viewRowChanged(const QModelIndex &current)
{
    if (syncing_ || rebuilding_ || !current.isValid())
        return;
    // The row marker follows the view even when the data model has no way to be moved.
    columnsModel_->setCurrentRow(current.row());
    if (!dataModel_)
        return;
    if (dataModel_->metaObject()->indexOfMethod("setCurrentRow(int)") < 0)
        return;
    syncing_ = true;
    QMetaObject::invokeMethod(dataModel_, "setCurrentRow", Qt::DirectConnection, Q_ARG(int, current.row()));
    // Released before the check below, because dataRowChanged returns at once while syncing_ is
    // set and the row could not be put back.
    syncing_ = false;
    // A dataset that cannot leave its row keeps it: show that row again.
    if (dataCurrentRow_) {
        // If the user picks row 7 and the dataset stays on row 3, this reads 3 and the view
        // returns there.
        const int actual = dataCurrentRow_();
        if (actual != current.row())
            dataRowChanged(actual);
    }
}

void TqvDBGrid::columnsModelReset()
{
    // The second pass finds the fields equal to the columns, gets false and falls through to
    // applyColumns, so the recursion ends after one round.
    if (defaultColumns_ && defaultColumnsFromModel()) {
        columnsModel_->columnsChanged(); // comes back here with the new columns
        return;
    }
    applyColumns();
    syncFromDataModel();
}

// --- columns -------------------------------------------------------------------------------------

bool TqvDBGrid::defaultColumnsFromModel()
{
    const QStringList fields = columnsModel_->sourceFields();
    QStringList current;
    for (const TqvColumn &c : columns_)
        current.append(c.FieldName);
    // Names and order are compared exactly. When they agree, the existing columns keep their
    // widths and titles.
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
    // An empty list asks for columns taken from the data model, and the flag lets later resets
    // rebuild them when the fields change.
    defaultColumns_ = columns.isEmpty();
    columns_ = columns;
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
    // Resizing a section reports back through sectionResized; the flag keeps computed widths from
    // being stored as if the user had chosen them.
    rebuilding_ = true;
    QHeaderView *titles = horizontalHeader();
    for (int i = 0; i < columnCount() && i < titles->count(); ++i) {
        const TqvColumn &c = columns_[i];
        // Shown before it is sized, so that the hiding below remembers this width for the time the
        // column is shown again.
        setColumnHidden(i, false);
        // A column without a width of its own is wide enough for its title.
        titles->resizeSection(i, c.Width >= 0 ? c.Width
                                               : qMax(titles->defaultSectionSize(), titles->sectionSizeHint(i)));
        setColumnHidden(i, !c.Visible);
    }
    rebuilding_ = false;
}

// Field names match without regard to case; if two columns show the same field, the first one is
// found.
int TqvDBGrid::columnOfField(const QString &fieldName) const
{
    for (int i = 0; i < columnCount(); ++i)
        if (columns_[i].FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void TqvDBGrid::setColumnVisible(int index, bool visible)
{
    if (index < 0 || index >= columnCount())
        return;
    // The list now holds a choice of the owner's. With the flag left on, a reset that brings
    // different fields would replace the whole list and lose it.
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
    // Announcing the title alone avoids a full reset, so the current row and the selection are
    // left untouched.
    emit columnsModel_->headerDataChanged(Qt::Horizontal, index, index);
}

void TqvDBGrid::setColumnEditorType(int index, TqvEditorType type)
{
    if (index < 0 || index >= columnCount())
        return;
    defaultColumns_ = false;
    columns_[index].EditorType = type;
    // The type matters when a cell is drawn or measured; a repaint shows it, but row heights are
    // not recomputed here.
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
    // Moving 0 to 2 turns A, B, C into B, C, A.
    columns_.move(from, to);
    rebuildColumns();
}

void TqvDBGrid::headerSectionMoved(int, int oldVisual, int newVisual)
{
    // Columns are kept in their list order; a title dragged elsewhere moves the column itself.
    QHeaderView *titles = horizontalHeader();
    // Putting the section back is a move too; with signals on it would call this method again.
    const bool blocked = titles->blockSignals(true);
    titles->moveSection(newVisual, oldVisual);
    titles->blockSignals(blocked);
    // Since sections are put back after every drag, visual positions equal positions in columns_
    // and can be used as such.
    moveColumn(oldVisual, newVisual);
}

// --- options -------------------------------------------------------------------------------------

void TqvDBGrid::setDefaultRowHeight(int height)
{
    if (height <= 0)
        return;
    defaultRowHeight_ = height;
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
    setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                             : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
}

void TqvDBGrid::setRowSelect(bool on)
{
    // Kept as a field as well, because dataRowChanged reads it to decide whether to select the
    // whole row or one cell.
    rowSelect_ = on;
    setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
}

bool TqvDBGrid::indicator() const
{
    // isHidden tells whether the header was switched off; isVisible would also be false while the
    // grid itself is not yet on screen.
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
    if (!dataModel_ || row < 0 || row >= dataModel_->rowCount())
        return {};
    // The field is looked up in the source, not in columns_, so a value can be read without
    // showing a column for it.
    const int column = columnsModel_->sourceColumnOfField(fieldName);
    if (column < 0)
        return {};
    const QModelIndex index = dataModel_->index(row, column);
    QVariant v = index.data(ValueRole);
    // Models that do not know ValueRole are read through the standard edit role.
    if (!v.isValid())
        v = index.data(Qt::EditRole);
    // A null that still carries a type becomes an invalid QVariant, so callers need to test
    // isValid alone.
    return v.isNull() ? QVariant() : v;
}

QVariant TqvDBGrid::cellValue(int row, int column) const
{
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
    // The content decides before the declared type: bytes that look like RTF are converted as
    // such, whatever typeBlob says.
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
        // edsString is also the value for a column beyond the list. Bytes declared wide, or
        // recognised as RTF, skip the model's text and go straight to blobText.
        if (typeBlob == edsString && !platform::looksLikeRtf(bytes)) {
            // A model that knows the field's kind (a wide memo of a client dataset) decodes it.
            const QVariant shown = columnsModel_->index(row, column).data(Qt::DisplayRole);
            // "(BLOB)" is a placeholder and not content, so in that case the bytes are decoded
            // here.
            if (shown.typeId() == QMetaType::QString && shown.toString() != QLatin1String("(BLOB)"))
                return shown.toString();
        }
        return blobText(bytes, typeBlob);
    }
    const QVariant shown = columnsModel_->index(row, column).data(Qt::DisplayRole);
    // The display text comes first because the model may format it; the raw value stands in when
    // there is none.
    const QVariant &value = shown.isValid() ? shown : v;
    // Figures read the same here as in the edits where they are typed.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return platform::decimalText(value.toDouble());
    return value.toString();
}

QString TqvDBGrid::toolTipText(int row, int column) const
{
    if (!toolTips_ || !dataModel_ || column < 0 || column >= columnCount() || state() == EditingState)
        return QString();
    QString text;
    int height = 0;
    // A negative row stands for the title row, which is how eventFilter asks.
    if (row < 0) {
        text = columns_[column].Title;
        height = TitleRowHeight();
    } else {
        if (row >= columnsModel_->rowCount())
            return QString();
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
    const QSize size = QFontMetrics(font()).size(Qt::TextExpandTabs, text);
    // No tooltip when the text fits unwrapped with 4 pixels to spare both ways: text 96 pixels
    // wide fits a column of 100, while 97 gets a tooltip.
    if (columnWidth(column) >= size.width() + 4 && height >= size.height() + 4)
        return QString();
    return text;
}

// --- drawing -------------------------------------------------------------------------------------

Qt::Alignment TqvDBGrid::alignmentOf(int row, int column) const
{
    Qt::Alignment align;
    if (column >= 0 && column < columnCount())
        align = columns_[column].Alignment & Qt::AlignHorizontal_Mask;
    // The column's own setting wins, then the alignment the model gives for the field, then left.
    // A model without one yields 0, which counts as not set.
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
    // The painter is shared with the cells drawn next; save and restore keep this cell's clip,
    // font and pen from leaking into them.
    p->save();
    p->setClipRect(cell.Rect);
    p->setFont(cell.Font);
    p->setPen(cell.FontColor);
    // Leaves 2 pixels at the left and top and 1 at the right and bottom; cellHeightFor relies on
    // the same 3 pixels in each direction.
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
    doc.setDefaultFont(font());
    doc.setDocumentMargin(1);
    platform::rtfToDocument(data, doc);
    // Makes the document wrap at the cell's width; without it long paragraphs would run on and be
    // clipped.
    doc.setTextWidth(rect.width());
    painter->save();
    // Set before the translation, while coordinates still are those of the cell; the context's
    // clip below is in the document's own coordinates, which start at 0, 0.
    painter->setClipRect(rect);
    painter->translate(rect.topLeft());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Applies to text without a colour of its own, so a selected row can recolour it while
    // coloured passages keep theirs.
    context.palette.setColor(QPalette::Text, textColor);
    context.clip = QRectF(0, 0, rect.width(), rect.height());
    doc.documentLayout()->draw(painter, context);
    painter->restore();
}

void TqvDBGrid::defaultDrawColumnCell(TqvDrawCell &cell) const
{
    // The background is painted first and also when there is no column, so that such a cell is
    // blank and shows no old pixels.
    fillCell(cell);
    if (!cell.Column)
        return;
    const QVariant v = cellValue(cell.Row, cell.DataCol);
    if (v.typeId() == QMetaType::QByteArray) {
        // RTF columns keep their formatting and memo columns show wrapped text. A blob with
        // another editor type falls through and is drawn like ordinary text, as decoded by
        // cellText.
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
            p->drawText(cell.Rect.adjusted(2, 2, -2, -2), Qt::TextWordWrap,
                        blobText(v.toByteArray(), cell.Column->TypeBlob));
            p->restore();
            return;
        }
    }
    drawCellText(cell, cellText(cell.Row, cell.DataCol), alignmentOf(cell.Row, cell.DataCol), true);
}

int TqvDBGrid::cellHeightFor(int row, int column, int width) const
{
    const QVariant v = cellValue(row, column);
    const TqvEditorType type = column >= 0 && column < columnCount() ? columns_[column].EditorType : edsDefault;
    if (v.typeId() == QMetaType::QByteArray && type == edsRTF) {
        QTextDocument doc;
        // Font, margin and text width repeat those of drawRichText; if they differed, the measured
        // height would not fit what is drawn.
        doc.setDefaultFont(font());
        doc.setDocumentMargin(1);
        platform::rtfToDocument(v.toByteArray(), doc);
        doc.setTextWidth(width);
        return qMax(defaultRowHeight_, int(std::ceil(doc.size().height())));
    }
    const QString text = cellText(row, column);
    // Takes off the side margins of drawCellText; qMax keeps the width positive for very narrow
    // columns.
    const int inner = qMax(1, width - 3);
    const QRect r = fontMetrics().boundingRect(QRect(0, 0, inner, 1 << 20), Qt::TextWordWrap | Qt::TextExpandTabs, text);
    // With a default height of 20, one line of 16 pixels needs 19 and gets 20, while three lines
    // of 16 need 51. The tall rectangle above leaves the height of the text unlimited.
    return qMax(defaultRowHeight_, r.height() + 3);
}

// --- events --------------------------------------------------------------------------------------

void TqvDBGrid::wheelEvent(QWheelEvent *event)
{
    // The owner's handler goes first; if it returns true the event is used up and the grid does
    // not scroll.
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
        // Over an empty area the text is empty, which hides a tooltip left from another cell.
        const QString text = index.isValid() ? toolTipText(index.row(), index.column()) : QString();
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        // Handled even without a text, so that the base class does not show a tooltip of its own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

bool TqvDBGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Past the last title this is -1, which toolTipText answers with an empty text.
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
