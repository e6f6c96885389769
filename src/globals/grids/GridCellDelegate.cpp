/*
 * Draws the grid's cells and runs their in-place editors, leaving measuring, text conversion and
 * default drawing to the grid that owns it. Painting fills one cell record, passes it through the
 * grid's default drawing and then the owner's hook, and adds the focus frame last. Editing goes
 * from creating the widget by the column's editor type, through loading the stored value, to
 * writing it back in the form the field already holds. Loading and saving choose by the class of
 * the widget, so they follow whatever was created.
 */
#include "globals/grids/GridCellDelegate.h"

#include "platform/Cp1251.h"
#include "platform/RichEdit.h"
#include "platform/WideBytes.h"

#include <QPainter>
#include <QPlainTextEdit>

TqvDBGridDelegate::TqvDBGridDelegate(TqvDBGrid *grid)
    : QStyledItemDelegate(grid), grid_(grid)
{
}

void TqvDBGridDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    TqvDrawCell cell;
    cell.Painter = painter;
    cell.Rect = option.rect;
    cell.Row = index.row();
    cell.DataCol = index.column();
    // Points into the grid's own list, so a hook may use it only until the columns change; null
    // when the model has more columns than the list.
    cell.Column = index.column() < grid_->columnCount() ? &grid_->columns_[index.column()] : nullptr;
    cell.Index = index;
    cell.Selected = option.state & QStyle::State_Selected;
    cell.Focused = grid_->currentIndex() == index;
    // Disabled wins over active: a selected cell in an inactive window takes the Inactive group's
    // Highlight and HighlightedText.
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                                : QPalette::Inactive;
    cell.Brush = cell.Selected ? option.palette.brush(group, QPalette::Highlight)
                               : option.palette.brush(group, QPalette::Base);
    cell.FontColor = option.palette.color(group, cell.Selected ? QPalette::HighlightedText : QPalette::Text);
    cell.Font = option.font;
    cell.Option = option;

    // The hook may leave any pen, font or clip behind; save and restore keep it from the next
    // cell.
    painter->save();
    grid_->defaultDrawColumnCell(cell);
    if (grid_->OnDrawColumnCell)
        grid_->OnDrawColumnCell(*grid_, cell);
    // Drawn after the hook so that owner drawing cannot cover it, and with the brush the hook may
    // have changed.
    if (cell.Focused && (option.state & QStyle::State_HasFocus) && grid_->hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = option.rect.adjusted(0, 0, -1, -1);
        focus.backgroundColor = cell.Brush.color();
        grid_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, grid_);
    }
    painter->restore();
}

QSize TqvDBGridDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A hidden column reports width 0, so the option's rectangle stands in for it.
    const int width = grid_->columnWidth(index.column()) > 0 ? grid_->columnWidth(index.column()) : option.rect.width();
    return QSize(width, grid_->cellHeightFor(index.row(), index.column(), width));
}

QWidget *TqvDBGridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const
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

void TqvDBGridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant value = grid_->cellValue(index.row(), index.column());
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        memo->setPlainText(grid_->cellText(index.row(), index.column()));
    } else if (auto *rich = qobject_cast<platform::RichEdit *>(editor)) {
        // The editor loads bytes, so a text field's string is encoded first, while a blob passes
        // unchanged.
        rich->loadFrom(value.typeId() == QMetaType::QString ? platform::toCp1251(value.toString())
                                                             : value.toByteArray());
    } else {
        QStyledItemDelegate::setEditorData(editor, index);
    }
}

void TqvDBGridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    const QVariant old = grid_->cellValue(index.row(), index.column());
    // The type of the value still stored decides the form written back: string for a text field,
    // bytes for a blob.
    const bool textField = old.typeId() == QMetaType::QString;
    if (auto *memo = qobject_cast<QPlainTextEdit *>(editor)) {
        const QString text = memo->toPlainText();
        // In range without a check here, as a memo is created only for a column found in the list.
        const TqvColumn &column = grid_->column(index.column());
        QVariant value;
        if (textField)
            value = text;
        else if (!text.isEmpty()) // an empty text leaves the blob null
            value = column.TypeBlob == edsWideString ? platform::toWideBytes(text) : platform::toCp1251(text);
        model->setData(index, value, Qt::EditRole);
    } else if (auto *rich = qobject_cast<platform::RichEdit *>(editor)) {
        const QByteArray rtf = rich->saveRtf();
        // Latin-1 maps each RTF byte to one character, so none is lost in the string.
        model->setData(index, textField ? QVariant(QString::fromLatin1(rtf)) : QVariant(rtf), Qt::EditRole);
    } else {
        QStyledItemDelegate::setModelData(editor, model, index);
    }
}

void TqvDBGridDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (editorType(index) == edsDefault) {
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
        return;
    }
    // A little larger than the cell, so the frame does not hide its text.
    editor->setGeometry(option.rect.adjusted(0, 0, 4, 4));
}

TqvEditorType TqvDBGridDelegate::editorType(const QModelIndex &index) const
{
    // Columns beyond the list count as ordinary cells, which sends them to the base class's
    // editor.
    return index.column() < grid_->columnCount() ? grid_->column(index.column()).EditorType : edsDefault;
}
