/*
 * Holds typed records in memory as a tree of rows and shows a filtered view of them, with one
 * current position per dataset. The top-level dataset owns the rows; a detail finds its own
 * through its master's current row, so a master that moves to another record must call
 * refreshDetails() afterwards. visible_ maps shown positions to row indices and current_ points
 * into visible_, so code that changes rows or filter rebuilds visible_ first and sets current_
 * next. Creating, closing and loading also end pending edits before the rows are replaced.
 */
#include "platform/ClientDataSet.h"

#include "platform/Cp1251.h"
#include "platform/DataSetResetScope.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace platform {

namespace {

// Names are compared in upper case, so Id and ID clash. The set is new for each nested list, so a
// detail may repeat a name of its master.
void validateDefs(const QList<FieldDef> &defs)
{
    QSet<QString> names;
    for (const FieldDef &def : defs) {
        if (!isValidFieldName(def.name))
            throw EDatabaseError(QStringLiteral("Invalid field name '%1'").arg(def.name));
        if (names.contains(def.name.toUpper()))
            throw EDatabaseError(QStringLiteral("Duplicate field name '%1'").arg(def.name));
        names.insert(def.name.toUpper());
        if (def.type == FieldType::Nested)
            validateDefs(def.fields);
    }
}

void stripIds(QList<DataRow> &rows, const QSet<quint64> &ids)
{
    // From the end, so that a removal does not shift the indices still to be visited. A removed
    // row takes its nested rows along; a kept one is searched deeper.
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        if (ids.contains(rows[i].id)) {
            rows.removeAt(i);
            continue;
        }
        for (auto &nested : rows[i].nested)
            if (!nested.isEmpty())
                stripIds(nested, ids);
    }
}

} // namespace

// ==================================================================== ClientDataSet: fields

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent)
{
    // Lets the state travel through queued signal connections.
    qRegisterMetaType<platform::DataSetState>();
}

// The details are QObject children of this dataset and are deleted with it.
ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setFieldDefs(const QList<FieldDef> &defs)
{
    checkTopLevel();
    if (isActive())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // The whole tree of definitions is checked before anything changes, so a bad name leaves the
    // old fields in place.
    validateDefs(defs);
    applyFieldDefs(defs);
}

// Rebuilds the field list and carries over, by name without regard to case, the display properties
// and the detail datasets. A pointer to a detail thus stays good as long as its field is still
// nested under that name. Rows are not converted, so callers run this while the dataset is closed.
void ClientDataSet::applyFieldDefs(const QList<FieldDef> &defs)
{
    const QVector<FieldInfo> old = fields_;
    QHash<QString, ClientDataSet *> oldDetails;
    for (int i = 0; i < old.size(); ++i)
        if (details_.value(i))
            oldDetails.insert(old[i].def.name.toUpper(), details_[i]);

    fields_.clear();
    details_.clear();
    for (const FieldDef &def : defs) {
        FieldInfo fi;
        fi.def = def;
        fi.readOnly = def.readOnly;
        for (const FieldInfo &o : old) {
            if (o.def.name.compare(def.name, Qt::CaseInsensitive) == 0) {
                fi.label = o.label;
                fi.visible = o.visible;
                fi.displayWidth = o.displayWidth;
                fi.readOnly = o.readOnly || def.readOnly;
                break;
            }
        }
        const int index = int(fields_.size());
        fields_.append(fi);
        ClientDataSet *detail = nullptr;
        if (def.type == FieldType::Nested) {
            // Taken out of the hash, so what is left there after the loop belongs to fields that
            // are gone or no longer nested.
            detail = oldDetails.take(def.name.toUpper());
            if (!detail) {
                detail = new ClientDataSet(this);
                detail->master_ = this;
            }
            // A kept field may have a new place, and rowList() finds the nested rows in the
            // master's record by this index.
            detail->masterField_ = index;
            detail->applyFieldDefs(def.fields);
        }
        details_.append(detail);
    }
    // Details of fields that are gone; pointers to them held elsewhere become invalid.
    qDeleteAll(oldDetails);
    autoIncHigh_.clear();
    // filter_ holds field indices, which the new definitions may have shifted. A condition that no
    // longer resolves is left out here but stays in filterConditions_, so it applies again once
    // the field is back.
    filter_ = resolveFilter(filterConditions_, false);
    displayChanged();
}

QList<FieldDef> ClientDataSet::fieldDefs() const
{
    QList<FieldDef> defs;
    for (int i = 0; i < fields_.size(); ++i) {
        FieldDef def = fields_[i].def;
        if (details_[i])
            def.fields = details_[i]->fieldDefs();
        defs.append(def);
    }
    return defs;
}

QStringList ClientDataSet::fieldNames() const
{
    QStringList names;
    for (const FieldInfo &fi : fields_)
        names.append(fi.def.name);
    return names;
}

int ClientDataSet::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].def.name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Field ClientDataSet::field(int index) const
{
    if (index < 0 || index >= fields_.size())
        throw ERangeError(QStringLiteral("Field index out of range"));
    return Field(const_cast<ClientDataSet *>(this), index);
}

Field ClientDataSet::field(const QString &name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return Field(const_cast<ClientDataSet *>(this), index);
}

Field ClientDataSet::findField(const QString &name) const
{
    const int index = fieldIndex(name);
    return index < 0 ? Field() : Field(const_cast<ClientDataSet *>(this), index);
}

ClientDataSet *ClientDataSet::nestedDataSet(const QString &fieldName) const
{
    ClientDataSet *detail = field(fieldName).nestedDataSet();
    if (!detail)
        throw EDatabaseError(QStringLiteral("Field '%1' is not a nested dataset").arg(fieldName));
    return detail;
}

ClientDataSet *ClientDataSet::topLevel()
{
    ClientDataSet *ds = this;
    while (ds->master_)
        ds = ds->master_;
    return ds;
}

const ClientDataSet::FieldInfo &ClientDataSet::info(int index) const
{
    return fields_.at(index);
}

ClientDataSet::FieldInfo &ClientDataSet::info(int index)
{
    return fields_[index];
}

void ClientDataSet::displayChanged()
{
    if (!silent())
        emit fieldsChanged();
}

// ==================================================================== checks and rows

bool ClientDataSet::silent() const
{
    return disableCount_ > 0 || (master_ && master_->silent());
}

bool ClientDataSet::isActive() const
{
    return master_ ? master_->isActive() : active_;
}

DataSetState ClientDataSet::state() const
{
    return isActive() ? state_ : DataSetState::Inactive;
}

void ClientDataSet::checkActive() const
{
    if (!isActive())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void ClientDataSet::checkTopLevel() const
{
    if (master_)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on a nested dataset"));
}

void ClientDataSet::checkEditing() const
{
    checkActive();
    if (state_ != DataSetState::Edit && state_ != DataSetState::Insert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
}

// A detail's list lies in its master's current row, under the index of the nested field, and the
// master finds that row the same way, up to the top. Null when the dataset is closed or a master
// has no current row. The pointer must not be kept across a change of position or rows.
const QList<DataRow> *ClientDataSet::rowList() const
{
    if (!master_)
        return active_ ? &rows_ : nullptr;
    // The cast picks the const activeRow(). The other one would detach the rows from saved_, which
    // shares them after a load, and so copy them for a mere read.
    const DataRow *m = static_cast<const ClientDataSet *>(master_)->activeRow();
    return m ? &m->nested[masterField_] : nullptr;
}

// For writing: the non-const access detaches what is still shared with saved_, so changes made
// through this pointer leave the saved state alone.
QList<DataRow> *ClientDataSet::rowList()
{
    if (!master_)
        return active_ ? &rows_ : nullptr;
    DataRow *m = master_->activeRow();
    return m ? &m->nested[masterField_] : nullptr;
}

const DataRow *ClientDataSet::activeRow() const
{
    const QList<DataRow> *list = rowList();
    if (!list || current_ < 0 || current_ >= visible_.size())
        return nullptr;
    // From position to row in two steps: with visible_ {1, 4} and current_ 1, the record is row 4
    // of the list.
    return &list->at(visible_[current_]);
}

DataRow *ClientDataSet::activeRow()
{
    QList<DataRow> *list = rowList();
    if (!list || current_ < 0 || current_ >= visible_.size())
        return nullptr;
    return &(*list)[visible_[current_]];
}

// All conditions must hold, and an empty filter passes all rows. A null value fails whatever the
// condition asks for.
bool ClientDataSet::matchesFilter(const DataRow &row) const
{
    for (const auto &c : filter_) {
        const QVariant &v = row.values.at(c.first);
        if (!v.isValid() || v != c.second)
            return false;
    }
    return true;
}

// Leaves current_ alone, which may then point to another record or past the end, so callers set it
// afterwards.
void ClientDataSet::rebuildVisible()
{
    visible_.clear();
    const QList<DataRow> *list = rowList();
    if (!list)
        return;
    for (int i = 0; i < list->size(); ++i) {
        const DataRow &row = list->at(i);
        // The record being inserted stays in view even while its values do not match the filter.
        if (row.id == pendingId_ || matchesFilter(row))
            visible_.append(i);
    }
}

int ClientDataSet::visibleIndexOf(quint64 id) const
{
    const QList<DataRow> *list = rowList();
    if (!list || id == 0)
        return -1;
    for (int i = 0; i < visible_.size(); ++i)
        if (list->at(visible_[i]).id == id)
            return i;
    return -1;
}

QVector<QVariant> ClientDataSet::emptyValues() const
{
    return QVector<QVariant>(fields_.size());
}

// A dataset stands before its own details in the list.
QList<ClientDataSet *> ClientDataSet::tree(bool includeSelf)
{
    QList<ClientDataSet *> out;
    if (includeSelf)
        out.append(this);
    for (ClientDataSet *d : details_)
        if (d)
            out.append(d->tree(true));
    return out;
}

// reset goes first, so that views can take in the new rows before they are told which one is
// current.
void ClientDataSet::emitResetDone()
{
    emit reset();
    emit currentRowChanged(current_);
    emit stateChanged(state());
}

// Every detail shows the nested rows of this dataset's (new) current record from its first row.
// Pending detail edits must have been finished before the master record changed.
void ClientDataSet::refreshDetails()
{
    for (ClientDataSet *d : details_) {
        if (!d)
            continue;
        d->state_ = isActive() ? DataSetState::Browse : DataSetState::Inactive;
        d->pendingId_ = 0;
        d->buffer_.clear();
        d->modified_ = false;
        // Reads the rows through the master's current_, which must already be set. The deeper
        // details come last, as they look through the position given to this one.
        d->rebuildVisible();
        d->current_ = d->visible_.isEmpty() ? -1 : 0;
        d->bof_ = true;
        d->eof_ = d->visible_.isEmpty();
        d->refreshDetails();
    }
}

void ClientDataSet::finishDetails()
{
    for (ClientDataSet *d : details_)
        if (d && d->isActive())
            d->checkBrowseMode();
}

// Ends every pending edit of this subtree without posting and without notifications (the caller
// brackets the change with a ResetScope and rebuilds afterwards). Deepest first: a detail's
// pending record lives inside the master's current record.
void ClientDataSet::cancelPendingSilently()
{
    for (ClientDataSet *d : details_)
        if (d)
            d->cancelPendingSilently();
    if (state_ == DataSetState::Insert) {
        QList<DataRow> *list = rowList();
        // The id is compared so that the row taken out is the one being inserted and not a stored
        // record.
        if (list && current_ >= 0 && current_ < visible_.size() && list->at(visible_[current_]).id == pendingId_)
            list->removeAt(visible_[current_]);
        rebuildVisible();
        // The position passes to the row that followed, or else to the last one: when the third of
        // three shown rows goes, 2 becomes 1. With none left it becomes -1.
        current_ = qMin(current_, int(visible_.size()) - 1);
    }
    pendingId_ = 0;
    buffer_.clear();
    modified_ = false;
    if (state_ != DataSetState::Inactive)
        state_ = DataSetState::Browse;
}

void ClientDataSet::noteChange(int count)
{
    topLevel()->changeCount_ += count;
    // A change in a detail is a change of the master record being edited or inserted.
    for (ClientDataSet *m = master_; m; m = m->master_)
        if (m->state_ == DataSetState::Edit || m->state_ == DataSetState::Insert)
            m->modified_ = true;
}

// ==================================================================== open, close, load, save

void ClientDataSet::createDataSet()
{
    checkTopLevel();
    if (fields_.isEmpty())
        throw EDatabaseError(QStringLiteral("No fields defined; cannot create dataset"));
    ResetScope scope(this, true);
    // Must come before rows_ is cleared, since a pending insert is looked up there through
    // visible_.
    cancelPendingSilently();
    rows_.clear();
    saved_.clear();
    changeCount_ = 0;
    attributes_.clear();
    params_.clear();
    // Set before refreshDetails(), because details ask the top level whether they are active.
    active_ = true;
    state_ = DataSetState::Browse;
    for (ClientDataSet *d : tree(true))
        d->autoIncHigh_.clear();
    rebuildVisible();
    current_ = -1;
    bof_ = eof_ = true;
    refreshDetails();
}

void ClientDataSet::open()
{
    checkTopLevel();
    if (!active_)
        createDataSet();
}

void ClientDataSet::close()
{
    checkTopLevel();
    if (!active_)
        return;
    ResetScope scope(this, true);
    cancelPendingSilently();
    active_ = false;
    rows_.clear();
    saved_.clear();
    changeCount_ = 0;
    state_ = DataSetState::Inactive;
    visible_.clear();
    current_ = -1;
    bof_ = eof_ = true;
    // With active_ off, the details find no rows and turn inactive as well. The filter conditions,
    // attributes_ and params_ outlast the close.
    refreshDetails();
}

void ClientDataSet::loadFromByteArray(const QByteArray &xml)
{
    checkTopLevel();
    close();
    // Read before the fields are touched, so a packet that raises leaves the dataset closed with
    // its old definitions.
    DataPacket packet = readDataPacket(xml);
    ResetScope scope(this, true);
    // Fields come before rows: rows keep values and nested lists by field index, and
    // rebuildVisible() needs the filter resolved against the new fields.
    applyFieldDefs(packet.fields);
    rows_ = std::move(packet.rows);
    // The two lists share their data until one of them is changed, so the saved state costs little
    // up to then.
    saved_ = rows_;
    changeCount_ = 0;
    attributes_ = packet.attributes;
    params_ = packet.params;
    active_ = true;
    state_ = DataSetState::Browse;
    for (ClientDataSet *d : tree(true))
        d->autoIncHigh_.clear();
    rebuildVisible();
    current_ = visible_.isEmpty() ? -1 : 0;
    bof_ = true;
    eof_ = visible_.isEmpty();
    refreshDetails();
}

void ClientDataSet::loadFromFile(const QString &path)
{
    checkTopLevel();
    // Closed before the file is opened, so a file that cannot be opened leaves the dataset closed,
    // just as a bad packet does.
    close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file %1: %2").arg(path, file.errorString()));
    loadFromByteArray(file.readAll());
}

QString ClientDataSet::packetAttribute(const QString &name) const
{
    for (const auto &a : attributes_)
        if (a.first == name)
            return a.second;
    return {};
}

void ClientDataSet::collectPendingIds(QSet<quint64> &ids) const
{
    if (state_ == DataSetState::Insert && pendingId_ != 0)
        ids.insert(pendingId_);
    for (const ClientDataSet *d : details_)
        if (d)
            d->collectPendingIds(ids);
}

// The top-level rows without records that are still being inserted.
QList<DataRow> ClientDataSet::postedRows() const
{
    const ClientDataSet *top = this;
    while (top->master_)
        top = top->master_;
    QSet<quint64> pending;
    // Collected from the whole tree, because an insert may be pending in a detail while its
    // master's record is already stored.
    top->collectPendingIds(pending);
    // A copy that shares its data; removing rows from it detaches it, so rows_ and the pending
    // inserts stay untouched.
    QList<DataRow> rows = top->rows_;
    if (!pending.isEmpty())
        stripIds(rows, pending);
    return rows;
}

DataPacket ClientDataSet::packetToSave(const PacketAttributes &attributes) const
{
    checkTopLevel();
    checkActive();
    DataPacket packet;
    packet.fields = fieldDefs();
    packet.rows = postedRows();
    // The PARAMS of the last load are written again without being asked for, while its attributes
    // go out only when the caller passes them.
    packet.params = params_;
    packet.attributes = attributes;
    return packet;
}

QByteArray ClientDataSet::saveToByteArray(const PacketAttributes &attributes) const
{
    return writeDataPacket(packetToSave(attributes));
}

void ClientDataSet::saveToDevice(QIODevice &out, const PacketAttributes &attributes) const
{
    writeDataPacket(packetToSave(attributes), out);
}

void ClientDataSet::saveToFile(const QString &path, const PacketAttributes &attributes) const
{
    // Built before the file is opened, so an error while making the packet does not touch the
    // disk.
    const QByteArray bytes = saveToByteArray(attributes);
    QSaveFile file(path);
    // The old file stays in place until commit() renames the new one over it. After a short write
    // commit() is not reached and the temporary file is discarded.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

// ==================================================================== navigation

void ClientDataSet::moveTo(int index)
{
    checkActive();
    // May post or cancel and so change visible_, which is why the index is clamped after it.
    checkBrowseMode();
    if (visible_.isEmpty())
        index = -1;
    else
        index = qBound(0, index, int(visible_.size()) - 1);
    // When the index stays the same the details keep their positions, but currentRowChanged below
    // is still emitted.
    if (index != current_) {
        // Done while current_ still names the old record, since pending detail edits belong to its
        // nested rows.
        finishDetails();
        ResetScope scope(this, false);
        current_ = index;
        refreshDetails();
    }
    if (!silent())
        emit currentRowChanged(current_);
}

void ClientDataSet::setRecNo(int recNo)
{
    checkActive();
    if (recNo < 1 || recNo > visible_.size())
        return;
    moveTo(recNo - 1);
    // moveTo() does not touch bof_ and eof_, so the methods that call it set them afterwards.
    bof_ = eof_ = false;
}

void ClientDataSet::first()
{
    moveTo(0);
    bof_ = true;
    eof_ = visible_.isEmpty();
}

void ClientDataSet::last()
{
    moveTo(int(visible_.size()) - 1);
    eof_ = true;
    bof_ = visible_.isEmpty();
}

void ClientDataSet::next()
{
    checkActive();
    // Settles a pending edit first, as that can change both current_ and the number of shown
    // records.
    checkBrowseMode();
    // eof_ is set by the step past the last record, not by reaching it. With two records, the
    // first next() goes to index 1 with eof_ false; the second stays there and sets it, so a loop
    // until eof() sees both.
    if (current_ + 1 >= visible_.size()) {
        eof_ = true;
        return;
    }
    moveTo(current_ + 1);
    bof_ = eof_ = false;
}

void ClientDataSet::prior()
{
    checkActive();
    checkBrowseMode();
    if (current_ <= 0) {
        bof_ = true;
        return;
    }
    moveTo(current_ - 1);
    bof_ = eof_ = false;
}

// The record's id and not its position, so it still finds the record after other rows have come or
// gone.
ClientDataSet::Bookmark ClientDataSet::bookmark() const
{
    const DataRow *row = activeRow();
    return row ? row->id : 0;
}

bool ClientDataSet::bookmarkValid(Bookmark bookmark) const
{
    return isActive() && visibleIndexOf(bookmark) >= 0;
}

void ClientDataSet::gotoBookmark(Bookmark bookmark)
{
    checkActive();
    const int index = visibleIndexOf(bookmark);
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Record not found"));
    moveTo(index);
    // Posting a pending edit may have moved the record; look again.
    const int again = visibleIndexOf(bookmark);
    if (again < 0)
        throw EDatabaseError(QStringLiteral("Record not found"));
    if (again != current_)
        moveTo(again);
    bof_ = eof_ = false;
}

// ==================================================================== filter

QList<QPair<int, QVariant>> ClientDataSet::resolveFilter(const FilterConditions &conditions, bool strict) const
{
    // Names become indices and values take the field's type once, so matchesFilter() can compare
    // directly, row after row.
    QList<QPair<int, QVariant>> filter;
    for (const auto &c : conditions) {
        try {
            const Field f = field(c.first);
            if (f.type() == FieldType::Nested)
                throw EDatabaseError(QStringLiteral("Field '%1' cannot be filtered").arg(f.name()));
            filter.append({f.index(), toFieldValue(f.def(), c.second)});
        } catch (const Exception &) {
            // A strict call stops at the first bad condition; otherwise that condition is dropped
            // and the rest are kept.
            if (strict)
                throw;
        }
    }
    return filter;
}

void ClientDataSet::setFilter(const FilterConditions &conditions)
{
    // Resolved before anything changes, so a bad condition raises with the old filter and any
    // pending edit still in place.
    const QList<QPair<int, QVariant>> filter = resolveFilter(conditions, true);
    if (isActive())
        checkBrowseMode();
    finishDetails();
    // Taken after pending edits have ended, since ending one may change the current record.
    const quint64 currentId = bookmark();
    ResetScope scope(this, true);
    filterConditions_ = conditions;
    filter_ = filter;
    rebuildVisible();
    // Stays on the same record if the new filter shows it; otherwise the first shown record
    // becomes current.
    current_ = visibleIndexOf(currentId);
    if (current_ < 0)
        current_ = visible_.isEmpty() ? -1 : 0;
    bof_ = current_ <= 0;
    eof_ = visible_.isEmpty();
    // Details of an unchanged record keep their positions.
    if (bookmark() != currentId)
        refreshDetails();
}

// ==================================================================== controls

void ClientDataSet::changeDisableCount(int delta)
{
    QList<QPair<QPointer<ClientDataSet>, bool>> before;
    // Notes who was silent before the count changes, as a signal is due only where that flips. For
    // a dataset with no disabled ancestor, two disables and two enables give one aboutToReset (0
    // to 1) and one reset (1 to 0). A detail with its own count still above zero stays quiet.
    for (ClientDataSet *d : tree(true))
        before.append({d, d->silent()});
    disableCount_ += delta;
    for (const auto &b : before) {
        // A slot run by an earlier signal may have deleted this detail.
        if (!b.first)
            continue;
        const bool now = b.first->silent();
        if (!b.second && now)
            emit b.first->aboutToReset();
        else if (b.second && !now)
            b.first->emitResetDone();
    }
}

void ClientDataSet::disableControls()
{
    changeDisableCount(1);
}

void ClientDataSet::enableControls()
{
    // A call without a matching disableControls() does nothing, so the count cannot fall below
    // zero.
    if (disableCount_ > 0)
        changeDisableCount(-1);
}

} // namespace platform
