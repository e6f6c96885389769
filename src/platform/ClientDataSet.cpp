#include "platform/ClientDataSet.h"

#include "platform/Cp1251.h"

#include <QFile>
#include <QPointer>
#include <QSaveFile>

namespace platform {

// Brackets a wholesale change: aboutToReset before it, reset (with the current row and state)
// after it, for every dataset of the subtree that views are listening to. Balanced also when the
// change raises.
class ResetScope
{
public:
    ResetScope(ClientDataSet *ds, bool includeSelf)
    {
        for (ClientDataSet *d : ds->tree(includeSelf)) {
            if (!d->silent()) {
                targets_.append(d);
                emit d->aboutToReset();
            }
        }
    }
    ~ResetScope()
    {
        for (const auto &d : targets_)
            if (d && !d->silent())
                d->emitResetDone();
    }
    ResetScope(const ResetScope &) = delete;
    ResetScope &operator=(const ResetScope &) = delete;

private:
    QList<QPointer<ClientDataSet>> targets_;
};

namespace {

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

// ==================================================================== Field

const FieldDef &Field::def() const
{
    return ds_->info(index_).def;
}

QVariant Field::value() const
{
    return ds_->value(index_);
}

QString Field::asString() const
{
    return fieldValueText(type(), value());
}

QVariant Field::convertedTo(FieldType target) const
{
    const QVariant v = value();
    if (!v.isValid())
        return {};
    const FieldDef as(name(), target);
    return toFieldValue(as, def().isBlob() ? QVariant(asString()) : v);
}

int Field::asInteger() const
{
    return convertedTo(FieldType::Integer).toInt();
}

double Field::asFloat() const
{
    return convertedTo(FieldType::Float).toDouble();
}

bool Field::asBoolean() const
{
    return convertedTo(FieldType::Boolean).toBool();
}

QDateTime Field::asDateTime() const
{
    if (type() == FieldType::Time && !isNull()) // the day of a time-only value, as the format's origin has it
        return QDateTime(QDate(1899, 12, 30), value().toTime());
    return convertedTo(FieldType::DateTime).toDateTime();
}

QByteArray Field::asBytes() const
{
    if (def().isBlob())
        return value().toByteArray();
    return toCp1251(asString());
}

void Field::setValue(const QVariant &value) const
{
    ds_->setValue(index_, value);
}

QString Field::displayLabel() const
{
    const auto &fi = ds_->info(index_);
    return fi.label.isEmpty() ? fi.def.name : fi.label;
}

void Field::setDisplayLabel(const QString &label) const
{
    ds_->info(index_).label = label;
    ds_->displayChanged();
}

bool Field::isVisible() const
{
    return ds_->info(index_).visible;
}

void Field::setVisible(bool visible) const
{
    ds_->info(index_).visible = visible;
    ds_->displayChanged();
}

int Field::displayWidth() const
{
    return ds_->info(index_).displayWidth;
}

void Field::setDisplayWidth(int width) const
{
    ds_->info(index_).displayWidth = width;
    ds_->displayChanged();
}

bool Field::isReadOnly() const
{
    return ds_->info(index_).readOnly;
}

void Field::setReadOnly(bool readOnly) const
{
    ds_->info(index_).readOnly = readOnly;
    ds_->displayChanged();
}

ClientDataSet *Field::nestedDataSet() const
{
    return ds_->details_.value(index_, nullptr);
}

// ==================================================================== ClientDataSet: fields

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<platform::DataSetState>();
}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setFieldDefs(const QList<FieldDef> &defs)
{
    checkTopLevel();
    if (isActive())
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    validateDefs(defs);
    applyFieldDefs(defs);
}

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
            detail = oldDetails.take(def.name.toUpper());
            if (!detail) {
                detail = new ClientDataSet(this);
                detail->master_ = this;
            }
            detail->masterField_ = index;
            detail->applyFieldDefs(def.fields);
        }
        details_.append(detail);
    }
    // Details of fields that are gone; pointers to them held elsewhere become invalid.
    qDeleteAll(oldDetails);
    autoIncHigh_.clear();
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

const QList<DataRow> *ClientDataSet::rowList() const
{
    if (!master_)
        return active_ ? &rows_ : nullptr;
    const DataRow *m = static_cast<const ClientDataSet *>(master_)->activeRow();
    return m ? &m->nested[masterField_] : nullptr;
}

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
    return &list->at(visible_[current_]);
}

DataRow *ClientDataSet::activeRow()
{
    QList<DataRow> *list = rowList();
    if (!list || current_ < 0 || current_ >= visible_.size())
        return nullptr;
    return &(*list)[visible_[current_]];
}

bool ClientDataSet::matchesFilter(const DataRow &row) const
{
    for (const auto &c : filter_) {
        const QVariant &v = row.values.at(c.first);
        if (!v.isValid() || v != c.second)
            return false;
    }
    return true;
}

void ClientDataSet::rebuildVisible()
{
    visible_.clear();
    const QList<DataRow> *list = rowList();
    if (!list)
        return;
    for (int i = 0; i < list->size(); ++i) {
        const DataRow &row = list->at(i);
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
        if (list && current_ >= 0 && current_ < visible_.size() && list->at(visible_[current_]).id == pendingId_)
            list->removeAt(visible_[current_]);
        rebuildVisible();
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
    cancelPendingSilently();
    rows_.clear();
    saved_.clear();
    changeCount_ = 0;
    attributes_.clear();
    params_.clear();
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
    refreshDetails();
}

void ClientDataSet::loadFromByteArray(const QByteArray &xml)
{
    checkTopLevel();
    close();
    DataPacket packet = readDataPacket(xml);
    ResetScope scope(this, true);
    applyFieldDefs(packet.fields);
    rows_ = std::move(packet.rows);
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
    top->collectPendingIds(pending);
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
    const QByteArray bytes = saveToByteArray(attributes);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

// ==================================================================== navigation

void ClientDataSet::moveTo(int index)
{
    checkActive();
    checkBrowseMode();
    if (visible_.isEmpty())
        index = -1;
    else
        index = qBound(0, index, int(visible_.size()) - 1);
    if (index != current_) {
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
    checkBrowseMode();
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

// ==================================================================== editing

void ClientDataSet::checkBrowseMode()
{
    if (!isActive())
        return;
    if (state_ == DataSetState::Edit || state_ == DataSetState::Insert) {
        finishDetails(); // a posted detail change makes this record modified
        if (modified_)
            post();
        else
            cancel();
    }
}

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

void ClientDataSet::newRecord(bool atEnd)
{
    checkActive();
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
    master_->forEachLevelRow([&](const DataRow &m) {
        for (const DataRow &row : m.nested.at(field))
            f(row);
    });
}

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
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].def.type == FieldType::AutoInc && !buffer_[i].isValid())
            buffer_[i] = nextAutoInc(i);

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
    if (row == current_ && (state_ == DataSetState::Edit || state_ == DataSetState::Insert))
        return buffer_.value(fieldIndex);
    const QList<DataRow> *list = rowList();
    return list ? list->at(visible_[row]).values.value(fieldIndex) : QVariant();
}

// ==================================================================== change log

int ClientDataSet::changeCount() const
{
    const ClientDataSet *top = this;
    while (top->master_)
        top = top->master_;
    return top->changeCount_;
}

void ClientDataSet::mergeChangeLog()
{
    ClientDataSet *top = topLevel();
    top->checkActive();
    top->saved_ = top->postedRows();
    top->changeCount_ = 0;
}

void ClientDataSet::cancelUpdates()
{
    ClientDataSet *top = topLevel();
    top->checkActive();
    ResetScope scope(top, true);
    const quint64 currentId = top->bookmark();
    const int at = top->current_;
    top->cancelPendingSilently();
    top->rows_ = top->saved_;
    top->changeCount_ = 0;
    top->rebuildVisible();
    top->current_ = top->visibleIndexOf(currentId);
    if (top->current_ < 0)
        top->current_ = qMin(qMax(at, 0), int(top->visible_.size()) - 1);
    top->bof_ = top->eof_ = top->visible_.isEmpty();
    top->refreshDetails();
}

// ==================================================================== filter

QList<QPair<int, QVariant>> ClientDataSet::resolveFilter(const FilterConditions &conditions, bool strict) const
{
    QList<QPair<int, QVariant>> filter;
    for (const auto &c : conditions) {
        try {
            const Field f = field(c.first);
            if (f.type() == FieldType::Nested)
                throw EDatabaseError(QStringLiteral("Field '%1' cannot be filtered").arg(f.name()));
            filter.append({f.index(), toFieldValue(f.def(), c.second)});
        } catch (const Exception &) {
            if (strict)
                throw;
        }
    }
    return filter;
}

void ClientDataSet::setFilter(const FilterConditions &conditions)
{
    const QList<QPair<int, QVariant>> filter = resolveFilter(conditions, true);
    if (isActive())
        checkBrowseMode();
    finishDetails();
    const quint64 currentId = bookmark();
    ResetScope scope(this, true);
    filterConditions_ = conditions;
    filter_ = filter;
    rebuildVisible();
    current_ = visibleIndexOf(currentId);
    if (current_ < 0)
        current_ = visible_.isEmpty() ? -1 : 0;
    bof_ = current_ <= 0;
    eof_ = visible_.isEmpty();
    if (bookmark() != currentId)
        refreshDetails();
}

// ==================================================================== controls

void ClientDataSet::changeDisableCount(int delta)
{
    QList<QPair<QPointer<ClientDataSet>, bool>> before;
    for (ClientDataSet *d : tree(true))
        before.append({d, d->silent()});
    disableCount_ += delta;
    for (const auto &b : before) {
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
    if (disableCount_ > 0)
        changeDisableCount(-1);
}

} // namespace platform
