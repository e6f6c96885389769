#pragma once
// The data grid of the system's views: a read-mostly table over a dataset model whose columns are
// bound to fields by name, with word-wrapped cell texts, rich-text cells drawn formatted, a row
// height measured once that the owner may change and keep, tooltips for texts that do not fit,
// and hooks for the owner's own cell drawing and wheel handling.
//
// Data: any table model that names its fields with FieldNameRole in its horizontal header and
// gives stored values with ValueRole (platform::SqlDataSetModel, platform::ClientDataSetModel).
// setDataSet() makes the adapter, owned by the grid, and keeps the grid's current row and the
// dataset's current row in step both ways. setDataModel(nullptr) empties the grid.
//
// Blob cells: edsRTF columns draw their rich text formatted; other blobs show their text (rich
// text as plain text, else as the column's TypeBlob says). Non-read-only grids edit edsMemo and
// edsRTF cells in a memo or rich-text editor laid over the cell.
#include "globals/FieldWideText.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QVariant>

#include <functional>
#include <utility>

class QPainter;
class QWheelEvent;
class TqvColumnsModel;
class TqvGridHeader;

namespace platform {
class ClientDataSet;
class ClientDataSetModel;
class SqlDataSet;
class SqlDataSetModel;
}

// How a column paints (and edits) a blob cell.
enum TqvEditorType : quint8 {
    edsDefault = 0, // an ordinary cell: its text, word-wrapped
    edsMemo = 1,    // blob text (per the column's TypeBlob) word-wrapped; edited in a memo
    edsRTF = 2,     // blob holding rich text, drawn formatted; edited in a rich-text editor
};

// Whether a cell shows its value as a tooltip when the value does not fit.
enum TqvToolTipShow : quint8 {
    ttsNoShow = 0, // never
    ttsText = 1,   // the cell's value as text
    ttsRTF = 2,    // never either
};

// One grid column bound to a field of the data model.
struct TqvColumn
{
    QString FieldName;
    QString Title;
    bool Visible = true;
    int Width = -1;                 // pixels; -1: the grid's default width
    Qt::Alignment Alignment = {};   // horizontal alignment; none: as the field's value suggests
    TqvEditorType EditorType = edsDefault;
    TqvToolTipShow ToolTipShow = ttsNoShow;
    TqvTntTypeBlob TypeBlob = edsString;

    TqvColumn() = default;
    TqvColumn(QString fieldName, QString title, bool visible = true, Qt::Alignment alignment = {})
        : FieldName(std::move(fieldName)), Title(std::move(title)), Visible(visible), Alignment(alignment)
    {
    }
};

// What the owner's drawing hook gets for one cell; the grid has already drawn it by default.
struct TqvDrawCell
{
    QPainter *Painter = nullptr;
    QRect Rect;            // the cell, in the viewport's coordinates
    int Row = -1;          // data row (0-based)
    int DataCol = -1;      // grid column
    const TqvColumn *Column = nullptr;
    QModelIndex Index;     // the grid's index of the cell
    bool Selected = false; // the cell belongs to the selected row (or is selected)
    bool Focused = false;  // the cell is the grid's current cell
    QBrush Brush;          // the background; change it, then call fillCell or defaultDrawColumnCell
    QColor FontColor;      // the text colour, likewise
    QFont Font;
    QStyleOptionViewItem Option;
};

class TqvDBGrid : public QTableView
{
    Q_OBJECT
public:
    // The roles the grid reads from its data model (the numbers the dataset models use).
    enum Role {
        FieldNameRole = Qt::UserRole + 1, // field name of a column (header and cells)
        ValueRole,                        // stored value untouched (QByteArray for a blob)
    };

    explicit TqvDBGrid(QWidget *parent = nullptr);
    ~TqvDBGrid() override;

    // --- data
    // Shows the model (not owned). A model with an int currentRow() invokable, a
    // currentRowChanged(int) signal and a setCurrentRow(int) slot keeps rows in step.
    void setDataModel(QAbstractItemModel *model);
    QAbstractItemModel *dataModel() const;
    // Shows the dataset through an adapter owned by the grid (the previous one is dropped).
    platform::SqlDataSetModel *setDataSet(platform::SqlDataSet *dataSet);
    platform::ClientDataSetModel *setDataSet(platform::ClientDataSet *dataSet);

    // --- columns
    // An empty list shows every field of the model, titled by the model's header.
    void setColumns(const QList<TqvColumn> &columns);
    const QList<TqvColumn> &columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    const TqvColumn &column(int index) const { return columns_.at(index); }
    int columnOfField(const QString &fieldName) const; // -1 when no column shows it; case ignored
    void setColumnVisible(int index, bool visible);
    void setColumnTitle(int index, const QString &title);
    void setColumnEditorType(int index, TqvEditorType type);
    void setColumnToolTipShow(int index, TqvToolTipShow show);
    void setColumnTypeBlob(int index, TqvTntTypeBlob typeBlob);
    void setColumnAlignment(int index, Qt::Alignment alignment);
    // Moves a column to another position (the layout store rebuilds the stored order with it).
    void moveColumn(int from, int to);
    // QTableView::setColumnWidth/columnWidth work on grid column numbers and keep Width current.

    // --- options
    bool ToolTips() const { return toolTips_; }
    void setToolTips(bool on) { toolTips_ = on; }
    // Measured once from the font when the grid is made ("Wg" + 3, + 1 for grid lines); an owner
    // may set another and it stays whatever changes later. Applies to the data rows only.
    int DefaultRowHeight() const { return defaultRowHeight_; }
    void setDefaultRowHeight(int height);
    // The title row starts at the measured default row height.
    int TitleRowHeight() const;
    void setTitleRowHeight(int height);
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    bool rowSelect() const { return rowSelect_; }
    void setRowSelect(bool on); // whole-row selection (the default)
    bool indicator() const;
    void setIndicator(bool on); // the narrow column marking the current row (the default)

    // --- reading
    int currentDataRow() const; // -1 without a current row
    // The stored value of any field of the model at the row (invalid for NULL or unknown).
    QVariant fieldValue(int row, const QString &fieldName) const;
    // The value of the cell as stored, and its text as the grid draws it (blobs by the column's
    // editor type and TypeBlob, rich text as its plain text).
    QVariant cellValue(int row, int column) const;
    QString cellText(int row, int column) const;
    // The tooltip for a cell (row -1: the title); empty when the cell shows none or its text fits
    // with 4 pixels to spare in both directions.
    QString toolTipText(int row, int column) const;

    // --- drawing
    // Called for every cell after the grid drew it; the hook may draw over it, typically by
    // changing Brush/FontColor and calling defaultDrawColumnCell, or fillCell + drawCellText.
    std::function<void(TqvDBGrid &grid, TqvDrawCell &cell)> OnDrawColumnCell;
    void defaultDrawColumnCell(TqvDrawCell &cell) const;
    void fillCell(TqvDrawCell &cell) const;
    // Text inside the cell (2 pixels in from its top-left, 1 from its right and bottom), clipped.
    void drawCellText(TqvDrawCell &cell, const QString &text, Qt::Alignment alignment, bool wordWrap) const;
    // Rich text (RTF or code page 1251 plain text) drawn formatted into the rectangle.
    void drawRichText(QPainter *painter, const QRect &rect, const QByteArray &data, const QColor &textColor) const;

    // --- wheel
    // Given the wheel event first; returning true marks it handled and the grid does not scroll
    // (the views move their dataset one row per step instead).
    std::function<bool(QWheelEvent *event)> OnMouseWheel;

    // The blob's text: rich text as plain text, else UTF-16LE (edsWideString) or code page 1251.
    static QString blobText(const QByteArray &bytes, TqvTntTypeBlob typeBlob);
    // The height a cell of the given width needs for its whole text (wrapped or rich).
    int cellHeightFor(int row, int column, int width) const;

signals:
    void titleClick(int column);

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void dataRowChanged(int row);

private:
    friend class TqvDBGridDelegate;
    void applyColumns();
    void rebuildColumns(); // after the column list changes
    void columnsModelReset();
    bool defaultColumnsFromModel(); // true when they changed
    void syncFromDataModel();
    void viewRowChanged(const QModelIndex &current);
    void headerSectionMoved(int logical, int oldVisual, int newVisual);
    Qt::Alignment alignmentOf(int row, int column) const;

    TqvColumnsModel *columnsModel_ = nullptr;
    TqvGridHeader *titles_ = nullptr;
    TqvGridHeader *indicator_ = nullptr;
    QPointer<QAbstractItemModel> dataModel_;
    QPointer<QObject> ownedAdapter_;
    QList<QMetaObject::Connection> dataConnections_;
    std::function<int()> dataCurrentRow_;
    QList<TqvColumn> columns_;
    bool defaultColumns_ = true;
    bool toolTips_ = false;
    bool readOnly_ = false;
    bool rowSelect_ = true;
    int defaultRowHeight_ = 0;
    bool syncing_ = false;
    bool rebuilding_ = false;
};
