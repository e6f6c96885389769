// The editing, the values and the change log of a client dataset.
#include "platform/ClientDataSet.h"

#include "platform/DataSetResetScope.h"

namespace platform {

// ==================================================================== editing

void ClientDataSet::checkBrowseMode()
{
    // A closed dataset has nothing pending, so this returns quietly where checkActive() would be
    // the stricter test.
    if (!isActive())
        return;
    // Settles a pending record one way or the other: a modified one is posted, which can throw and
    // leave it pending, and an untouched one is cancelled, so an insert nobody typed into
    // disappears.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        finishDetails(); // a posted detail change makes this record modified
        if (modified_)
            post();
        else
            cancel();
    }
}

// Copies the stored values of the active row into buffer_, and setValue() then changes the copy
// alone. The row keeps its old values until post() writes the buffer back, which is why cancelling
// an edit needs no undo. Without an active row the call turns into an insert; while a record is
// already being edited it does nothing, so the buffer isn't overwritten.
void ClientDataSet::edit()
{
    checkActive();
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return;
    const DataRow *row = activeRow();
    if (!row) {
        insert();
        return;
    }
    buffer_ = row->values;
    modified_ = false;
    state_ = DataSetState::Edit;
    if (!silent())
        emit stateChanged(state_);
}

void ClientDataSet::insert()
{
    newRecord(false);
}

void ClientDataSet::append()
{
    newRecord(true);
}

// Puts an empty row straight into the row list and leaves the dataset in Insert state. post()
// later fills that row from the buffer, and cancel() takes it out again.
void ClientDataSet::newRecord(bool atEnd)
{
    checkActive();
    // Must come before any position is worked out, since posting or cancelling the previous record
    // can change visible_ and current_.
    checkBrowseMode();
    finishDetails();
    QList<DataRow> *list = rowList();
    if (!list)
        throw EDatabaseError(QStringLiteral("The master dataset has no current record"));
    DataRow row;
    row.id = newRowId();
    row.values = emptyValues();
    row.nested.resize(fields_.size());

    int listIndex;
    int visibleIndex;
    // Finds the place in both lists: listIndex counts stored rows, visibleIndex counts the rows
    // that pass the filter. With visible_ {0, 2, 5} and current_ 1, the new row goes to list index
    // 2; the shift below gives {0, 3, 6} and the insertion {0, 2, 3, 6}.
    if (atEnd || current_ < 0) {
        listIndex = atEnd ? int(list->size()) : 0;
        visibleIndex = atEnd ? int(visible_.size()) : 0;
    } else {
        listIndex = visible_[current_];
        visibleIndex = current_;
    }
    if (!silent())
        emit rowAboutToBeInserted(visibleIndex);
    {
        ResetScope scope(this, false);
        rowList()->insert(listIndex, row);
        // Marks the row as not yet posted; post() and cancel() set this back to 0, a number
        // newRowId() doesn't start from.
        pendingId_ = row.id;
        // Shift instead of rebuilding, so appending many records stays linear.
        for (int &i : visible_)
            if (i >= listIndex)
                ++i;
        visible_.insert(visibleIndex, listIndex);
        current_ = visibleIndex;
        buffer_ = row.values;
        modified_ = false;
        state_ = DataSetState::Insert;
        bof_ = eof_ = false;
        refreshDetails();
    }
    if (!silent()) {
        emit rowInserted(visibleIndex);
        emit stateChanged(state_);
        emit currentRowChanged(current_);
    }
}

// Returns one more than the highest number seen, taken from the remembered mark and the rows now
// stored. With 7 remembered and rows holding 3 and 9 the result is 10; with neither it is 1.
// Remembering the result keeps the number of a deleted row from being given out again while the
// mark stands.
int ClientDataSet::nextAutoInc(int fieldIndex)
{
    int high = autoIncHigh_.value(fieldIndex, 0);
    forEachLevelRow([&](const DataRow &row) {
        const QVariant &v = row.values.at(fieldIndex);
        if (v.isValid())
            high = qMax(high, v.toInt());
    });
    autoIncHigh_[fieldIndex] = high + 1;
    return high + 1;
}

// Every row of this dataset's level: for a detail, the nested rows of every master record.
void ClientDataSet::forEachLevelRow(const std::function<void(const DataRow &)> &f) const
{
    if (!master_) {
        for (const DataRow &row : rows_)
            f(row);
        return;
    }
    const int field = masterField_;
    // Recurses up to the top dataset and comes back down, visiting the nested list under
    // masterField_ in each master row. Numbers are therefore unique across all masters, not just
    // within the current one.
    master_->forEachLevelRow([&](const DataRow &m) {
        for (const DataRow &row : m.nested.at(field))
            f(row);
    });
}

// Checks everything before it changes the stored row, so a missing required value throws with the
// state and the buffer intact and the user can go on editing.
void ClientDataSet::post()
{
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        return;
    finishDetails();
    for (int i = 0; i < fields_.size(); ++i) {
        const FieldDef &def = fields_[i].def;
        if (def.required && def.type != FieldType::AutoInc && def.type != FieldType::Nested && !buffer_[i].isValid())
            throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(def.name));
    }
    // Numbers are drawn after the required check, so a post rejected there uses none up.
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].def.type == FieldType::AutoInc && !buffer_[i].isValid())
            buffer_[i] = nextAutoInc(i);

    // Both states have an active row: edit() needs one and newRecord() adds one. The comparison
    // has to precede the assignment, and an edit that ends with equal values isn't counted as a
    // change.
    DataRow *row = activeRow();
    const bool inserting = state_ == DataSetState::Insert;
    const bool changed = inserting || row->values != buffer_;
    row->values = buffer_;
    const bool shown = matchesFilter(*row);
    pendingId_ = 0;
    buffer_.clear();
    modified_ = false;
    state_ = DataSetState::Browse;
    if (changed)
        noteChange();

    const int at = current_;
    if (shown) {
        if (!silent())
            emit dataChanged(at);
    } else {
        // The posted values no longer pass the filter, so the row stays stored but leaves the
        // view. The clamp selects the row that moves into its place, or the last one: of three
        // rows, losing index 2 gives min(2, 1) = 1, and losing a sole row gives -1.
        if (!silent())
            emit rowAboutToBeRemoved(at);
        {
            ResetScope scope(this, false);
            rebuildVisible();
            current_ = qMin(at, int(visible_.size()) - 1);
            refreshDetails();
        }
        if (!silent())
            emit rowRemoved(at);
    }
    if (!silent()) {
        emit stateChanged(state_);
        emit currentRowChanged(current_);
    }
}

// Details are cancelled first, while the master row that holds their rows is still there. An
// insert then loses its row, while an edit just drops the buffer.
void ClientDataSet::cancel()
{
    if (!isActive() || (state_ != DataSetState::Edit && state_ != DataSetState::Insert))
        return;
    for (ClientDataSet *d : details_)
        if (d)
            d->cancel();
    const int at = current_;
    if (state_ == DataSetState::Insert) {
        if (!silent())
            emit rowAboutToBeRemoved(at);
        {
            ResetScope scope(this, false);
            rowList()->removeAt(visible_[at]);
            pendingId_ = 0;
            // Every index above the removed row is now one too high, so visible_ has to be rebuilt
            // before it is used.
            rebuildVisible();
            current_ = qMin(at, int(visible_.size()) - 1);
            buffer_.clear();
            modified_ = false;
            state_ = DataSetState::Browse;
            refreshDetails();
        }
        if (!silent())
            emit rowRemoved(at);
    } else {
        buffer_.clear();
        modified_ = false;
        state_ = DataSetState::Browse;
        if (!silent())
            emit dataChanged(at);
    }
    if (!silent()) {
        emit stateChanged(state_);
        emit currentRowChanged(current_);
    }
}

// Deleting a record that was never posted is a plain cancel and isn't counted as a change.
void ClientDataSet::deleteRecord()
{
    checkActive();
    if (state_ == DataSetState::Insert) {
        cancel();
        return;
    }
    if (state_ == DataSetState::Edit)
        cancel();
    if (!activeRow())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    for (ClientDataSet *d : details_)
        if (d)
            d->cancel();
    const int at = current_;
    if (!silent())
        emit rowAboutToBeRemoved(at);
    {
        ResetScope scope(this, false);
        rowList()->removeAt(visible_[at]);
        noteChange();
        rebuildVisible();
        current_ = qMin(at, int(visible_.size()) - 1);
        bof_ = eof_ = visible_.isEmpty();
        refreshDetails();
    }
    if (!silent()) {
        emit rowRemoved(at);
        emit currentRowChanged(current_);
    }
}

void ClientDataSet::emptyDataSet()
{
    checkActive();
    ResetScope scope(this, true);
    cancelPendingSilently();
    QList<DataRow> *list = rowList();
    // Works on the whole list, so rows hidden by the filter are removed and counted too.
    if (list && !list->isEmpty()) {
        const int removed = int(list->size());
        list->clear();
        noteChange(removed);
    }
    rebuildVisible();
    current_ = -1;
    bof_ = eof_ = true;
    refreshDetails();
}

// ==================================================================== values

QVariant ClientDataSet::value(int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= fields_.size())
        throw ERangeError(QStringLiteral("Field index out of range"));
    if (!isActive())
        return {};
    // While a record is pending its values live in the buffer, and the stored row still has the
    // old ones.
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert)
        return buffer_.value(fieldIndex);
    const DataRow *row = activeRow();
    return row ? row->values.value(fieldIndex) : QVariant();
}

void ClientDataSet::setValue(int fieldIndex, const QVariant &value)
{
    const FieldInfo &fi = fields_.at(fieldIndex);
    if (fi.def.type == FieldType::Nested || fi.readOnly)
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(fi.def.name));
    checkEditing();
    // A copy of the name, so the last signal doesn't depend on fi after the slots of dataChanged
    // have run. fieldChanged is sent even when silent() holds the other signal back.
    const QString name = fi.def.name;
    buffer_[fieldIndex] = toFieldValue(fi.def, value);
    modified_ = true;
    if (!silent())
        emit dataChanged(current_);
    emit fieldChanged(name);
}

QVariant ClientDataSet::valueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= visible_.size() || fieldIndex < 0 || fieldIndex >= fields_.size())
        return {};
    // Shows typed but unposted values in the current row. The row number counts visible rows, and
    // a bad one gives null here instead of an exception.
    if (row == current_ && (state_ == DataSetState::Edit || state_ == DataSetState::Insert))
        return buffer_.value(fieldIndex);
    const QList<DataRow> *list = rowList();
    return list ? list->at(visible_[row]).values.value(fieldIndex) : QVariant();
}

// ==================================================================== change log

int ClientDataSet::changeCount() const
{
    // The count is kept at the top level, so a detail reports the changes of the whole tree.
    const ClientDataSet *top = this;
    while (top->master_)
        top = top->master_;
    return top->changeCount_;
}

void ClientDataSet::mergeChangeLog()
{
    ClientDataSet *top = topLevel();
    top->checkActive();
    // These rows become the state that cancelUpdates() returns to.
    top->saved_ = top->postedRows();
    top->changeCount_ = 0;
}

void ClientDataSet::cancelUpdates()
{
    ClientDataSet *top = topLevel();
    top->checkActive();
    ResetScope scope(top, true);
    // The id and position are taken before the rows are replaced, because the current record may
    // not exist in the saved rows.
    const quint64 currentId = top->bookmark();
    const int at = top->current_;
    top->cancelPendingSilently();
    // Nested rows are part of the top rows, so this takes the details back as well.
    top->rows_ = top->saved_;
    top->changeCount_ = 0;
    top->rebuildVisible();
    top->current_ = top->visibleIndexOf(currentId);
    // If the record is gone, the old position is clamped into the restored rows: position 4 of
    // three rows becomes 2, -1 becomes 0, and no rows at all gives -1.
    if (top->current_ < 0)
        top->current_ = qMin(qMax(at, 0), int(top->visible_.size()) - 1);
    top->bof_ = top->eof_ = top->visible_.isEmpty();
    top->refreshDetails();
}

} // namespace platform
