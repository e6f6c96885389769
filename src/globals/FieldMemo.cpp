/*
 * Keeps a text editor and one dataset field in step in both directions. Dataset signals lead to
 * dataChange, which picks the text, a placeholder or nothing and hands it to showText; typing
 * leads to userChanged, which writes the field. Both directions set updating_ around their own
 * changes, so that neither answers the other. loaded_ tells real blob text from a placeholder, and
 * updateEditable allows typing into a blob field only while it is set.
 */
#include "globals/FieldMemo.h"

#include "platform/Dialogs.h"
#include "platform/Exception.h"

using platform::ClientDataSet;

namespace {

// The memo edits with "\n"; the stored texts use "\r\n" between lines, as the other programs'
// memos write them.
QString forDisplay(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Expects text with bare "\n", as toPlainText returns it: "a\nb" becomes "a\r\nb". Text that
// already held "\r\n" would end up with "\r\r\n".
QString forStorage(QString text)
{
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

} // namespace

TqvTntDBMemo::TqvTntDBMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    connect(this, &QPlainTextEdit::textChanged, this, &TqvTntDBMemo::userChanged);
    updateEditable();
}

void TqvTntDBMemo::setDataSource(ClientDataSet *dataSet, const QString &fieldName)
{
    // Without this the memo would keep following the previous dataset, or refresh twice per signal
    // when the same one is set again.
    for (const auto &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    dataSet_ = dataSet;
    fieldName_ = fieldName;
    if (dataSet) {
        auto refresh = [this] {
            if (!updating_)
                dataChange();
        };
        connections_ << connect(dataSet, &ClientDataSet::currentRowChanged, this, refresh)
                     << connect(dataSet, &ClientDataSet::reset, this, refresh)
                     << connect(dataSet, &ClientDataSet::stateChanged, this, refresh)
                     << connect(dataSet, &ClientDataSet::fieldsChanged, this, refresh)
                     << connect(dataSet, &QObject::destroyed, this, refresh)
                     << connect(dataSet, &ClientDataSet::dataChanged, this, [this, refresh](int row) {
                            // recNo counts from 1 and the signal's row from 0, so record 3 matches
                            // row 2. Changes in other rows leave the memo alone.
                            if (dataSet_ && row == dataSet_->recNo() - 1)
                                refresh();
                        });
    }
    dataChange();
}

void TqvTntDBMemo::setReadOnly(bool readOnly)
{
    readOnly_ = readOnly;
    updateEditable();
}

void TqvTntDBMemo::setAutoDisplay(bool autoDisplay)
{
    if (autoDisplay_ == autoDisplay)
        return;
    autoDisplay_ = autoDisplay;
    if (autoDisplay_)
        loadMemo();
}

platform::Field TqvTntDBMemo::currentField() const
{
    if (!dataSet_ || !dataSet_->isActive() || fieldName_.isEmpty())
        return {};
    return dataSet_->findField(fieldName_);
}

void TqvTntDBMemo::loadMemo()
{
    const platform::Field field = currentField();
    if (loaded_ || !field.isValid() || !field.def().isBlob())
        return;
    try {
        showText(GetFieldWideText(field, typeBlob_));
        loaded_ = true;
    } catch (const platform::Exception &e) {
        // loaded_ stays false here, so updateEditable keeps the memo read-only and the error
        // message cannot be typed into and stored as the field's content.
        showText(QStringLiteral("(%1)").arg(e.message()));
    }
    updateEditable();
}

void TqvTntDBMemo::dataChange()
{
    const platform::Field field = currentField();
    // Must be read before loaded_ is cleared, and loaded_ must be cleared because loadMemo returns
    // at once while it is set. With auto-display off, this keeps a text opened by double-click on
    // screen during editing instead of falling back to the placeholder.
    const bool keepLoaded = loaded_ && dataSet_ && dataSet_->isEditing();
    loaded_ = false;
    if (!field.isValid() || field.type() == platform::FieldType::Nested) {
        showText(QString());
    } else if (field.def().isBlob()) {
        if (autoDisplay_ || keepLoaded)
            loadMemo();
        else
            showText(QStringLiteral("(%1)").arg(field.displayLabel()));
    } else {
        showText(field.asString());
    }
    updateEditable();
}

void TqvTntDBMemo::showText(const QString &text)
{
    const QString shown = forDisplay(text);
    // Setting the same text again would needlessly reset the cursor and the undo history.
    if (toPlainText() == shown)
        return;
    const bool was = updating_;
    updating_ = true;
    setPlainText(shown);
    updating_ = was;
}

void TqvTntDBMemo::updateEditable()
{
    const platform::Field field = currentField();
    const bool canModify = !readOnly_ && field.isValid() && !field.isReadOnly()
                           && field.type() != platform::FieldType::Nested && (!field.def().isBlob() || loaded_);
    // Calls the base class on purpose: the memo's own setReadOnly would overwrite the caller's
    // choice in readOnly_ and call back into this method.
    QPlainTextEdit::setReadOnly(!canModify);
}

void TqvTntDBMemo::userChanged()
{
    if (updating_)
        return;
    const platform::Field field = currentField();
    if (!field.isValid() || QPlainTextEdit::isReadOnly())
        return;
    // Set before edit(), because the dataset's signals would otherwise run dataChange and replace
    // the typed text with the field's old value.
    updating_ = true;
    try {
        if (!dataSet_->isEditing())
            dataSet_->edit();
        SetFieldWideText(field, forStorage(toPlainText()), typeBlob_);
    } catch (const std::exception &e) {
        updating_ = false;
        platform::showMessage(platform::MsgKind::Error, platform::errorMessage(e));
        return;
    }
    updating_ = false;
}

void TqvTntDBMemo::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!loaded_)
        loadMemo();
    QPlainTextEdit::mouseDoubleClickEvent(event);
}
