#pragma once
// An in-memory record set with typed fields, nested detail sets and a change log, read from and
// written to the XML data packet (DataPacket.h). It stands where the system keeps its identity
// record, workstation settings, users and dictionaries.
//
// Life cycle: define fields (setFieldDefs + createDataSet) or load a packet; navigate (first,
// next, recNo, bookmarks, ...); change records through edit/insert/append + setValue + post, or
// deleteRecord; mergeChangeLog() makes the current data the saved state, cancelUpdates() goes back
// to it. Errors raise EDatabaseError (or EConvertError/ERangeError for values, EDataPacketError
// for packets), all derived from platform::Exception.
//
// Nested fields: nestedDataSet(name) is a detail ClientDataSet owned by this one. It shows the
// nested rows of this dataset's current record and follows it when the current record changes
// (its position goes back to its first row). Changes made in the detail are stored in that master
// record at once and belong to the change log of the top-level dataset; a detail has no change
// log, file or life cycle of its own (open, close, load, save and field definitions raise there).
// While the master is inserting, the detail edits the rows of the record being inserted; they go
// with it if the insert is cancelled.
//
// Notifications for views (not emitted while controls are disabled, nor while an ancestor's are):
// aboutToReset/reset around any wholesale change, rowAboutToBeInserted/rowInserted,
// rowAboutToBeRemoved/rowRemoved, dataChanged(row), currentRowChanged, stateChanged,
// fieldsChanged. disableControls() emits aboutToReset once and enableControls() the matching
// reset (with currentRowChanged and stateChanged) when the outermost call ends. fieldChanged is the
// owner's hook and is always emitted, also while controls are disabled.
#include "platform/DataPacket.h"
#include "platform/Exception.h"
#include "platform/Field.h"
#include "platform/FieldDef.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace platform {

// Errors of dataset use: closed dataset, wrong state, unknown field, missing value, ...
PELMARO_EXCEPTION(EDatabaseError, Exception);

enum class DataSetState { Inactive, Browse, Edit, Insert };

class ClientDataSet : public QObject
{
    Q_OBJECT
public:
    // Identifies a record; 0 is no record. Valid while the record is shown in this dataset.
    using Bookmark = quint64;
    // field name -> value; a record passes when every field equals its value.
    using FilterConditions = QList<QPair<QString, QVariant>>;

    explicit ClientDataSet(QObject *parent = nullptr);
    ~ClientDataSet() override;

    // ---- fields
    // Replaces the field definitions (closed top-level dataset only). Names must be valid
    // (isValidFieldName) and unique without regard to case.
    void setFieldDefs(const QList<FieldDef> &defs);
    QList<FieldDef> fieldDefs() const;
    int fieldCount() const { return int(fields_.size()); }
    QStringList fieldNames() const;
    int fieldIndex(const QString &name) const; // without regard to case; -1 when absent
    Field field(int index) const;              // raises ERangeError for a bad index
    Field field(const QString &name) const;    // raises EDatabaseError "Field 'x' not found"
    Field findField(const QString &name) const; // an invalid handle when absent
    ClientDataSet *nestedDataSet(const QString &fieldName) const; // raises when not a nested field

    ClientDataSet *master() const { return master_; }
    ClientDataSet *topLevel();

    // ---- open, close, load, save (top-level datasets)
    // Opens an empty dataset with the defined fields.
    void createDataSet();
    // The same as createDataSet() when closed; nothing when open.
    void open();
    // Drops the data and any pending edit; the field definitions stay.
    void close();
    bool isActive() const;

    // Closes the dataset, then reads the packet: its fields replace the definitions and its rows
    // become the data and the saved state. A packet that cannot be read raises (EDataPacketError)
    // and leaves the dataset closed.
    void loadFromByteArray(const QByteArray &xml);
    void loadFromFile(const QString &path);
    // The DATAPACKET attributes (other than Version) and PARAMS of the last load.
    PacketAttributes packetAttributes() const { return attributes_; }
    PacketAttributes packetParams() const { return params_; }
    QString packetAttribute(const QString &name) const; // null when absent

    // The packet of the posted data (pending edits and inserts are not in it), with
    // `attributes` added to DATAPACKET after Version (pass packetAttributes() to keep those read;
    // names as isValidFieldName allows). The dataset must be open.
    QByteArray saveToByteArray(const PacketAttributes &attributes = {}) const;
    // The same written to a device as it is made, never held whole.
    void saveToDevice(QIODevice &out, const PacketAttributes &attributes = {}) const;
    // The same written to a file through a temporary file renamed into place.
    void saveToFile(const QString &path, const PacketAttributes &attributes = {}) const;

    // ---- state and navigation
    DataSetState state() const;
    bool isEditing() const { return state() == DataSetState::Edit || state() == DataSetState::Insert; }
    // True after setValue in the current edit or insert.
    bool isModified() const { return modified_; }
    int recordCount() const { return int(visible_.size()); } // records shown (filter applied)
    bool isEmpty() const { return visible_.isEmpty(); }
    int recNo() const { return current_ + 1; } // 1-based; 0 without a current record
    void setRecNo(int recNo);                  // out of range: nothing happens
    void first();
    void last();
    void next();
    void prior();
    bool bof() const { return bof_; }
    bool eof() const { return eof_; }

    Bookmark bookmark() const;
    bool bookmarkValid(Bookmark bookmark) const;
    void gotoBookmark(Bookmark bookmark); // raises EDatabaseError "Record not found"

    // ---- editing. Moving to another record first posts a modified edit or insert (a
    // modification in a nested detail counts) and cancels an unmodified one.
    void edit();   // on an empty dataset: insert()
    void insert(); // a new record before the current one
    void append(); // a new record at the end
    void post();   // nothing when browsing; raises "Field 'x' must have a value" for required nulls
    void cancel();
    void deleteRecord(); // while inserting: cancel()
    void checkBrowseMode();
    // Deletes every record (for a detail: those of the current master record); undone by
    // cancelUpdates().
    void emptyDataSet();

    // ---- values of the current record (shortcuts for field(name))
    QVariant value(const QString &fieldName) const { return field(fieldName).value(); }
    void setValue(const QString &fieldName, const QVariant &value) { field(fieldName).setValue(value); }
    QVariant value(int fieldIndex) const;
    void setValue(int fieldIndex, const QVariant &value);
    // The value of any shown record (0-based row) without moving; for view adapters.
    QVariant valueAt(int row, int fieldIndex) const;

    // ---- change log (of the top-level dataset, whose calls these are also from a detail)
    int changeCount() const;  // posted changes since the last load, merge or cancel
    void mergeChangeLog();    // the posted data becomes the saved state
    void cancelUpdates();     // back to the saved state, nested rows included; pending edits end

    // ---- filter: only records whose fields equal the given values are shown (the record being
    // inserted is shown until it is posted). Field values are converted as setValue does. The
    // filter stays across close and load; a condition on a field a load removed is dropped.
    void setFilter(const FilterConditions &conditions);
    void clearFilter() { setFilter({}); }
    bool isFiltered() const { return !filter_.isEmpty(); }
    const FilterConditions &filterConditions() const { return filterConditions_; }

    // ---- views
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return silent(); }

signals:
    void stateChanged(platform::DataSetState state);
    void currentRowChanged(int row); // 0-based, -1 without a current record
    void fieldChanged(const QString &fieldName);
    void dataChanged(int row);
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void aboutToReset();
    void reset();
    void fieldsChanged(); // definitions or display properties changed

private:
    friend class Field;
    friend class ResetScope;
    struct FieldInfo
    {
        FieldDef def;
        QString label;
        bool visible = true;
        int displayWidth = 0;
        bool readOnly = false;
    };

    bool silent() const;
    void checkActive() const;
    void checkTopLevel() const;
    void checkEditing() const;
    void applyFieldDefs(const QList<FieldDef> &defs);
    QList<QPair<int, QVariant>> resolveFilter(const FilterConditions &conditions, bool strict) const;
    const FieldInfo &info(int index) const;
    FieldInfo &info(int index);
    void displayChanged();

    const QList<DataRow> *rowList() const;
    QList<DataRow> *rowList();
    const DataRow *activeRow() const;
    DataRow *activeRow();
    void rebuildVisible();
    int visibleIndexOf(quint64 id) const;
    bool matchesFilter(const DataRow &row) const;
    QVector<QVariant> emptyValues() const;

    void moveTo(int index);
    void newRecord(bool atEnd);
    void refreshDetails();
    void finishDetails(); // posts or cancels pending edits of every detail
    void cancelPendingSilently();
    void noteChange(int count = 1);
    int nextAutoInc(int fieldIndex);
    void forEachLevelRow(const std::function<void(const DataRow &)> &f) const;
    void collectPendingIds(QSet<quint64> &ids) const;
    QList<DataRow> postedRows() const;
    DataPacket packetToSave(const PacketAttributes &attributes) const;
    void changeDisableCount(int delta);
    QList<ClientDataSet *> tree(bool includeSelf);
    void emitResetDone();

    QVector<FieldInfo> fields_;
    QVector<ClientDataSet *> details_; // per field; null for fields that are not nested
    ClientDataSet *master_ = nullptr;
    int masterField_ = -1;

    // top level only
    bool active_ = false;
    QList<DataRow> rows_;
    QList<DataRow> saved_;
    int changeCount_ = 0;
    PacketAttributes attributes_;
    PacketAttributes params_;

    DataSetState state_ = DataSetState::Inactive;
    QVector<int> visible_; // shown records: indices into the row list
    int current_ = -1;     // index into visible_
    bool bof_ = true;
    bool eof_ = true;
    QVector<QVariant> buffer_;
    bool modified_ = false;
    quint64 pendingId_ = 0; // the record being inserted
    FilterConditions filterConditions_; // as given, resolved again when the fields change
    QList<QPair<int, QVariant>> filter_;
    QHash<int, int> autoIncHigh_;
    int disableCount_ = 0;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::DataSetState)
