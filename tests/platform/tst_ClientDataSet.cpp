/*
 * Drives ClientDataSet through its public calls and compares the records, counts, states and
 * signals that come back. Most tests start from fillParties, which builds three parties with
 * nested contacts through addParty and then merges the change log, so change counts start from 0
 * and cancelUpdates has a known state to return to. A master and its nested detail u are used
 * together: moving the master switches the rows u shows, and both report the same log. The helpers
 * column and snapshot turn records into string lists for comparison, and raises turns an exception
 * into its message so that a refusal can be checked in one expression.
 */
#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;

namespace {

// Parties with nested contacts, as the holders dictionary keeps them.
QList<FieldDef> partyFields()
{
    // The nested field u gives a party its own contact rows, reached later through
    // nestedDataSet("u"). It counts as one field of the master, so the definition has four fields,
    // a number closeDropsTheData relies on.
    return {
        FieldDef(QStringLiteral("part"), FieldType::SmallInt),
        FieldDef(QStringLiteral("rcNameEn"), FieldType::Blob),
        FieldDef(QStringLiteral("wsNameEn"), FieldType::WideString, 128),
        FieldDef::nested(QStringLiteral("u"),
                         {FieldDef(QStringLiteral("kFIO"), FieldType::String, 64),
                          FieldDef(QStringLiteral("kPhone"), FieldType::String, 16)}),
    };
}

// Leaves ds in browse state on the new record. The contacts are posted into the detail while the
// master is still being inserted, which ties them to this party and not to the one that was
// current before append().
void addParty(ClientDataSet &ds, int part, const QString &name, const QStringList &contacts)
{
    ds.append();
    ds.setValue("part", part);
    ds.setValue("wsNameEn", name);
    ClientDataSet *u = ds.nestedDataSet("u");
    for (const QString &c : contacts) {
        u->append();
        u->setValue("kFIO", c);
        u->post();
    }
    // The master goes last: once it is posted, one record with its contacts is in place. An empty
    // contact list simply skips the loop.
    ds.post();
}

// Three parties (two holders, one representative); the data is the saved state.
void fillParties(ClientDataSet &ds)
{
    // Fields have to be defined before createDataSet(), because setFieldDefs raises on an open
    // data set.
    ds.setFieldDefs(partyFields());
    ds.createDataSet();
    addParty(ds, 1, QStringLiteral("Alpha"), {QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидоров")});
    addParty(ds, 2, QStringLiteral("Beta"), {});
    addParty(ds, 1, QStringLiteral("Gamma"), {QStringLiteral("Smith")});
    // Without the merge the three inserts would still be in the change log: changeCount() would
    // not start at 0, and cancelUpdates() would take the parties away again.
    ds.mergeChangeLog();
    ds.first();
}

// Reads one field from the visible records in order and puts the caller back where it was. A
// filter therefore shortens the list. Moving posts or drops a pending record, so call it while
// browsing if that matters.
QStringList column(ClientDataSet &ds, const QString &field)
{
    QStringList out;
    const auto mark = ds.bookmark();
    // Keeps the scan from being reported move by move; connected views get one reset when the
    // controls are enabled again.
    ds.disableControls();
    ds.first();
    while (!ds.eof()) {
        out << ds.field(field).asString();
        ds.next();
    }
    // gotoBookmark raises when the record cannot be found, so the mark is tested first. The return
    // happens before enableControls(), so the closing reset already shows the old position.
    if (ds.bookmarkValid(mark))
        ds.gotoBookmark(mark);
    ds.enableControls();
    return out;
}

// Everything of the parties and their contacts, to compare whole states.
QStringList snapshot(ClientDataSet &ds)
{
    // Builds one string per party, for example "2:Beta[]" for a party without contacts. Unlike
    // column() it does not restore the position: ds ends on its last record, which is why callers
    // that need a place call first() afterwards.
    QStringList out;
    ds.first();
    while (!ds.eof()) {
        QStringList contacts;
        // The same detail object serves the whole walk, but its rows change with each ds.next(),
        // so the inner loop starts again from first().
        ClientDataSet *u = ds.nestedDataSet("u");
        u->first();
        while (!u->eof()) {
            contacts << u->field("kFIO").asString() + "/" + u->field("kPhone").asString();
            u->next();
        }
        out << ds.field("part").asString() + ":" + ds.field("wsNameEn").asString() + "[" + contacts.join(",") + "]";
        ds.next();
    }
    return out;
}

// Returns the message of a platform::Exception, or an empty string when nothing was thrown, so a
// non-empty result means the call was refused. Exceptions of other types pass through and fail the
// test.
template<typename F>
QString raises(F f)
{
    try {
        f();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each slot builds its own data sets, so the tests share no state and can be run one by one. A
// failed QCOMPARE or QVERIFY returns from the slot at once, and later steps may count on the
// earlier ones.
class TestClientDataSet : public QObject
{
    Q_OBJECT
private slots:
    void navigation()
    {
        ClientDataSet ds;
        fillParties(ds);
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(ds.bof());
        QVERIFY(!ds.eof());
        QCOMPARE(ds.recNo(), 1);
        // Moving back from the first record is no error: the position stays and bof() remains
        // true.
        ds.prior();
        QVERIFY(ds.bof());
        QCOMPARE(ds.recNo(), 1);
        // last() sets eof() at once, without a further next(), just as first() sets bof(). Loops
        // written as first, while not eof, next still reach the last record because next() onto it
        // does not set the flag.
        ds.last();
        QVERIFY(ds.eof());
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Gamma"));
        ds.next();
        QCOMPARE(ds.recNo(), 3);
        // Record numbers start at 1, so 2 is the middle of the three, and jumping there clears
        // both end flags.
        ds.setRecNo(2);
        QVERIFY(!ds.bof() && !ds.eof());
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Beta"));
        ds.setRecNo(9); // out of range: stays
        QCOMPARE(ds.recNo(), 2);
        QCOMPARE(column(ds, "wsNameEn"), (QStringList{"Alpha", "Beta", "Gamma"}));
        QCOMPARE(ds.recNo(), 2);

        ClientDataSet empty;
        empty.setFieldDefs(partyFields());
        empty.createDataSet();
        empty.first();
        // With no records both flags hold together and the record number is 0. Reading a field
        // then gives null and does not raise, so callers need no check for emptiness before a
        // read.
        QVERIFY(empty.bof() && empty.eof());
        QCOMPARE(empty.recNo(), 0);
        QVERIFY(empty.field("part").isNull());
    }

    void closedDataSetRefusesWork()
    {
        ClientDataSet ds;
        ds.setFieldDefs(partyFields());
        QCOMPARE(ds.state(), DataSetState::Inactive);
        QCOMPARE(raises([&] { ds.first(); }), QStringLiteral("Cannot perform this operation on a closed dataset"));
        QCOMPARE(raises([&] { ds.append(); }), QStringLiteral("Cannot perform this operation on a closed dataset"));
        QVERIFY(!raises([&] { (void)ds.saveToByteArray(); }).isEmpty());
        // A known field of a closed data set reads as null, while an unknown name raises even
        // then.
        QVERIFY(ds.field("part").isNull());
        QCOMPARE(raises([&] { ds.field("nope"); }), QStringLiteral("Field 'nope' not found"));
        // The detail has no life of its own to end: close() called on it is refused.
        QVERIFY(!raises([&] { ds.nestedDataSet("u")->close(); }).isEmpty());
        // Definitions are checked as they are set: a name with a space is refused, and so are two
        // names that differ in case alone, such as a and A.
        QVERIFY(!raises([&] { ds.setFieldDefs({FieldDef("bad name", FieldType::Integer)}); }).isEmpty());
        QVERIFY(!raises([&] { ds.setFieldDefs({FieldDef("a", FieldType::Integer), FieldDef("A", FieldType::String)}); }).isEmpty());
        // open() on defined fields gives a browsable data set without createDataSet(). From then
        // on the field list is locked.
        ds.open();
        QCOMPARE(ds.state(), DataSetState::Browse);
        QVERIFY(!raises([&] { ds.setFieldDefs(partyFields()); }).isEmpty());
    }

    void editingStates()
    {
        ClientDataSet ds;
        fillParties(ds);
        QSignalSpy states(&ds, &ClientDataSet::stateChanged);
        // Assigning a value does not start an edit by itself; edit(), insert() or append() has to
        // come first.
        QCOMPARE(raises([&] { ds.setValue("part", 2); }), QStringLiteral("Dataset not in edit or insert mode"));

        ds.edit();
        QCOMPARE(ds.state(), DataSetState::Edit);
        ds.setValue("wsNameEn", QStringLiteral("Alpha Ltd"));
        QVERIFY(ds.isModified());
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Alpha Ltd"));
        // cancel() puts the old value back and leaves no entry in the change log, as the count of
        // 0 shows.
        ds.cancel();
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Alpha"));
        QCOMPARE(ds.changeCount(), 0);

        ds.edit();
        ds.setValue("wsNameEn", QStringLiteral("Alpha Ltd"));
        ds.next(); // moving posts a modified edit
        QCOMPARE(ds.state(), DataSetState::Browse);
        QCOMPARE(ds.changeCount(), 1);
        ds.first();
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Alpha Ltd"));

        ds.insert(); // before the current record
        QCOMPARE(ds.recNo(), 1);
        QCOMPARE(ds.recordCount(), 4);
        ds.next(); // unmodified insert: dropped
        QCOMPARE(ds.recordCount(), 3);
        QCOMPARE(ds.changeCount(), 1);

        // Dropping the untouched insert made Alpha Ltd current again, and next() then stepped on
        // to Beta. This insert therefore lands before Beta, giving the order Alpha Ltd, Delta,
        // Beta, Gamma, and its post takes the change count from 1 to 2.
        ds.insert();
        ds.setValue("part", 2);
        ds.setValue("wsNameEn", QStringLiteral("Delta"));
        ds.post();
        QCOMPARE(column(ds, "wsNameEn"), (QStringList{"Alpha Ltd", "Delta", "Beta", "Gamma"}));
        ds.post(); // browsing: nothing
        QCOMPARE(ds.changeCount(), 2);
        // The steps above enter an edit or insert four times and return to browsing four times,
        // eight changes in all; the bound is deliberately lower than that.
        QVERIFY(states.count() >= 6);
    }

    void valuesAreConvertedToTheFieldType()
    {
        ClientDataSet ds;
        // The third argument is a length in characters, used below to cut text: 5 for s and 3 for
        // w.
        ds.setFieldDefs({FieldDef("s", FieldType::String, 5), FieldDef("w", FieldType::WideString, 3),
                         FieldDef("i", FieldType::SmallInt), FieldDef("r", FieldType::Float),
                         FieldDef("b", FieldType::Boolean), FieldDef("d", FieldType::Date),
                         FieldDef("m", FieldType::Memo), FieldDef("x", FieldType::WideMemo)});
        ds.createDataSet();
        ds.append();
        ds.setValue("s", QStringLiteral("Жёлтый中"));
        QCOMPARE(ds.value("s").toString(), QStringLiteral("Жёлты")); // 5 characters of code page 1251
        // The Chinese character has no place in code page 1251, so a String field stores a
        // question mark for it. The WideString field below keeps such characters and just cuts
        // four of them to three.
        ds.setValue("s", QStringLiteral("a中b"));
        QCOMPARE(ds.value("s").toString(), QStringLiteral("a?b"));
        ds.setValue("w", QStringLiteral("中文字符"));
        QCOMPARE(ds.value("w").toString(), QStringLiteral("中文字"));
        ds.setValue("i", QStringLiteral(" 42 "));
        QCOMPARE(ds.field("i").asInteger(), 42);
        // A SmallInt ends at 32767, so 40000 is refused and not wrapped round. The message starts
        // with the offending value, which is why its first five characters are compared.
        QCOMPARE(raises([&] { ds.setValue("i", 40000); }).left(5), QStringLiteral("40000"));
        QCOMPARE(raises([&] { ds.setValue("i", QStringLiteral("4x")); }), QStringLiteral("'4x' is not a valid integer value"));
        // A comma is accepted as the decimal separator, so "2,5" is stored as 2.5.
        ds.setValue("r", QStringLiteral("2,5"));
        QCOMPARE(ds.field("r").asFloat(), 2.5);
        ds.setValue("b", QStringLiteral("TRUE"));
        QVERIFY(ds.field("b").asBoolean());
        QCOMPARE(ds.field("b").asString(), QStringLiteral("True"));
        // Text in day.month.year order becomes a date whose time part is midnight, and it reads
        // back as the same text.
        ds.setValue("d", QStringLiteral("31.12.2024"));
        QCOMPARE(ds.field("d").asDateTime(), QDateTime(QDate(2024, 12, 31), QTime(0, 0)));
        QCOMPARE(ds.field("d").asString(), QStringLiteral("31.12.2024"));
        ds.setValue("m", QStringLiteral("Ф"));
        // A Memo stores its text in code page 1251, where this letter is the single byte D4; a
        // WideMemo stores two bytes per character, low byte first.
        QCOMPARE(ds.field("m").asBytes(), QByteArray("\xD4"));
        QCOMPARE(ds.field("m").asString(), QStringLiteral("Ф"));
        ds.setValue("x", QStringLiteral("AB"));
        // The explicit length is needed because the zero bytes would otherwise end the literal
        // after A.
        QCOMPARE(ds.field("x").asBytes(), QByteArray("A\0B\0", 4));
        ds.setValue("x", QByteArray("A\0B", 3)); // an odd byte count: the last character's high byte is 0
        QCOMPARE(ds.field("x").asString(), QStringLiteral("AB"));
        // A cleared field is null, yet the typed reads do not raise: text comes back empty and the
        // integer as 0. Use isNull() to tell null from a real 0.
        ds.field("x").clear();
        QVERIFY(ds.field("x").isNull());
        QCOMPARE(ds.field("x").asString(), QString());
        QCOMPARE(ds.field("x").asInteger(), 0);
    }

    void requiredAutoIncAndReadOnly()
    {
        ClientDataSet ds;
        // The last argument true makes UserName required, which post() checks; the AutoInc field
        // is filled by the data set and refuses assignment.
        ds.setFieldDefs({FieldDef("id", FieldType::AutoInc), FieldDef("UserName", FieldType::WideString, 64, true)});
        ds.createDataSet();
        ds.append();
        QCOMPARE(raises([&] { ds.post(); }), QStringLiteral("Field 'UserName' must have a value"));
        // A refused post keeps the record in insert state with its values, so the missing one can
        // be supplied and post() tried again.
        QCOMPARE(ds.state(), DataSetState::Insert);
        QCOMPARE(raises([&] { ds.setValue("id", 5); }), QStringLiteral("Field 'id' cannot be modified"));
        for (const char *name : {"a", "b", "c"}) {
            // On the first pass the record refused above is still pending and is reused; b and c
            // get new ones. The ids come out as 1, 2, 3, so the failed post did not use up a
            // number.
            if (ds.state() != DataSetState::Insert)
                ds.append();
            ds.setValue("UserName", QString::fromLatin1(name));
            ds.post();
        }
        QCOMPARE(column(ds, "id"), (QStringList{"1", "2", "3"}));
        ds.last();
        ds.deleteRecord();
        ds.append();
        ds.setValue("UserName", QStringLiteral("d"));
        ds.post();
        QCOMPARE(ds.value("id").toInt(), 4); // a number is not handed out twice
    }

    void editOnAnEmptyDataSetInserts()
    {
        ClientDataSet ds;
        ds.setFieldDefs(partyFields());
        ds.createDataSet();
        // There is no record to edit, so edit() starts an insert instead.
        ds.edit();
        QCOMPARE(ds.state(), DataSetState::Insert);
        // An explicit post() keeps even an untouched record, whereas moving away from one drops
        // it.
        ds.post();
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(raises([&] { ClientDataSet e; e.setFieldDefs(partyFields()); e.createDataSet(); e.deleteRecord(); }),
                 QStringLiteral("Cannot perform this operation on an empty dataset"));
    }

    // The detail follows the master's current record; its edits belong to that record.
    void nestedDetailFollowsItsMaster()
    {
        ClientDataSet ds;
        fillParties(ds);
        ClientDataSet *u = ds.nestedDataSet("u");
        QCOMPARE(u->master(), &ds);
        QCOMPARE(u->recordCount(), 3);
        u->last();
        QCOMPARE(u->value("kFIO").toString(), QStringLiteral("Сидоров"));
        // The spy is attached after the detail has been moved, so it counts just the reset caused
        // by the master's next step.
        QSignalSpy resets(u, &ClientDataSet::reset);
        ds.next();
        QCOMPARE(resets.count(), 1);
        QCOMPARE(u->recordCount(), 0);
        QVERIFY(u->bof() && u->eof());
        ds.next();
        QCOMPARE(u->recordCount(), 1);
        // The detail was left on its third row at Alpha, but the new master starts it at the first
        // row again.
        QCOMPARE(u->recNo(), 1);

        u->edit();
        u->setValue("kPhone", QStringLiteral("+7 495"));
        ds.first(); // moving the master posts the detail's edit
        QCOMPARE(u->state(), DataSetState::Browse);
        ds.last();
        QCOMPARE(u->value("kPhone").toString(), QStringLiteral("+7 495"));
        // The contact edit is the single entry in the log, and master and detail both report it;
        // the counts are not added together.
        QCOMPARE(ds.changeCount(), 1);
        QCOMPARE(u->changeCount(), 1);

        // Loading and saving belong to the top-level data set, and a detail refuses both.
        QVERIFY(!raises([&] { u->loadFromByteArray(ds.saveToByteArray()); }).isEmpty());
        QVERIFY(!raises([&] { (void)u->saveToByteArray(); }).isEmpty());
    }

    void detailRowsOfARecordBeingInserted()
    {
        ClientDataSet ds;
        fillParties(ds);
        const QStringList before = snapshot(ds);
        ClientDataSet *u = ds.nestedDataSet("u");

        ds.append();
        u->append();
        u->setValue("kFIO", QStringLiteral("Новиков"));
        u->post();
        QVERIFY(ds.isModified()); // a detail change counts for the master being inserted
        // The contact has already been posted into the detail, but it belongs to a master that
        // never was, so cancelling the master takes it away as well.
        ds.cancel();
        QCOMPARE(snapshot(ds), before);

        ds.append();
        ds.setValue("part", 2);
        u->append();
        u->setValue("kFIO", QStringLiteral("Новиков"));
        ds.post(); // posts the detail first
        QCOMPARE(u->state(), DataSetState::Browse);
        // The party's name was never set, so nothing stands between the colon and the bracket, and
        // the phone after the slash is empty too.
        QCOMPARE(snapshot(ds).last(), QStringLiteral("2:[Новиков/]"));

        // An untouched new master with contacts is kept when the user moves away.
        ds.append();
        u->append();
        u->setValue("kFIO", QStringLiteral("Орлов"));
        // Leaving posts the open contact, and that makes the otherwise untouched party count as
        // modified, so it is posted and not dropped: 3 saved parties and 2 new ones make 5.
        ds.first();
        QCOMPARE(ds.recordCount(), 5);
        QCOMPARE(snapshot(ds).last(), QStringLiteral(":[Орлов/]"));
    }

    // Deleting a party with its contacts and then cancelling brings every row back.
    void cancelUpdatesRestoresTheSavedStateWithNestedRows()
    {
        ClientDataSet ds;
        fillParties(ds);
        const QStringList saved = snapshot(ds);
        ds.first();
        const auto alpha = ds.bookmark();
        ClientDataSet *u = ds.nestedDataSet("u");
        // Each delete leaves a remaining contact current, so the loop runs until the detail is
        // empty.
        while (!u->isEmpty())
            u->deleteRecord();
        ds.deleteRecord();
        // Three deleted contacts and one deleted party are logged separately, giving 4.
        QCOMPARE(ds.changeCount(), 4);
        QVERIFY(!ds.bookmarkValid(alpha));
        QCOMPARE(raises([&] { ds.gotoBookmark(alpha); }), QStringLiteral("Record not found"));

        // The remaining steps pile up other kinds of change on Gamma's contacts and on the
        // parties: inserts, edits and two records left unposted. One cancelUpdates() has to undo
        // the whole mixture.
        ds.last();
        u->append();
        u->setValue("kFIO", QStringLiteral("Jones"));
        u->post();
        u->first();
        u->edit();
        u->setValue("kPhone", QStringLiteral("123"));
        u->post();
        ds.append();
        ds.setValue("wsNameEn", QStringLiteral("Omega"));
        ds.post();
        ds.first();
        ds.edit();
        ds.setValue("wsNameEn", QStringLiteral("pending"));
        u->append(); // a pending detail insert too

        ds.cancelUpdates();
        QCOMPARE(ds.state(), DataSetState::Browse);
        QCOMPARE(u->state(), DataSetState::Browse);
        QCOMPARE(ds.changeCount(), 0);
        QCOMPARE(snapshot(ds), saved);
        // The restored party is the same record as before and not a copy, so a bookmark taken
        // before the delete works again.
        QVERIFY(ds.bookmarkValid(alpha));
        ds.gotoBookmark(alpha);
        QCOMPARE(u->recordCount(), 3);
    }

    void mergeChangeLogMakesTheDataTheSavedState()
    {
        ClientDataSet ds;
        fillParties(ds);
        // fillParties leaves Alpha current with its detail on the first row, so this removes
        // Alpha's first contact. After the merge that loss is part of the saved state and can no
        // longer be undone.
        ds.nestedDataSet("u")->deleteRecord();
        ds.mergeChangeLog();
        QCOMPARE(ds.changeCount(), 0);
        const QStringList merged = snapshot(ds);
        ds.first();
        ds.deleteRecord();
        ds.append(); // pending: not part of the saved state
        ds.setValue("wsNameEn", QStringLiteral("x"));
        ds.mergeChangeLog();
        ds.cancelUpdates();
        QStringList expected = merged;
        // Only Alpha is missing from the expected list: its delete was merged, while the pending
        // insert was not.
        expected.removeFirst();
        QCOMPARE(snapshot(ds), expected);

        // A detail's calls act on the top-level log.
        ds.first();
        ds.nestedDataSet("u")->append();
        ds.nestedDataSet("u")->setValue("kFIO", QStringLiteral("y"));
        ds.nestedDataSet("u")->post();
        QCOMPARE(ds.changeCount(), 1);
        ds.nestedDataSet("u")->cancelUpdates();
        QCOMPARE(snapshot(ds), expected);
    }

    void emptyDataSetIsUndoable()
    {
        ClientDataSet ds;
        fillParties(ds);
        const QStringList saved = snapshot(ds);
        ds.first();
        // Emptying the detail removes contacts and leaves the three parties alone. Both this and
        // the later emptying of the master go through the log, so one cancelUpdates() brings back
        // parties and contacts.
        ds.nestedDataSet("u")->emptyDataSet();
        QCOMPARE(ds.nestedDataSet("u")->recordCount(), 0);
        QCOMPARE(ds.recordCount(), 3);
        ds.emptyDataSet();
        QVERIFY(ds.isEmpty());
        ds.cancelUpdates();
        QCOMPARE(snapshot(ds), saved);
    }

    void bookmarks()
    {
        ClientDataSet ds;
        fillParties(ds);
        ds.setRecNo(2);
        const auto beta = ds.bookmark();
        // 0 is kept for no record; bookmarkValid(0) is false further down.
        QVERIFY(beta != 0);
        ds.last();
        ds.insert(); // shifts Beta's position
        ds.setValue("wsNameEn", QStringLiteral("New"));
        ds.gotoBookmark(beta); // posts the insert on the way
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Beta"));
        QCOMPARE(ds.recordCount(), 4);
        // A bookmark is valid while its record is visible. Beta has part 2, so the filter hides it
        // and its mark, and clearing the filter makes the mark usable again.
        ds.setFilter({{"part", 1}});
        QVERIFY(!ds.bookmarkValid(beta));
        ds.clearFilter();
        QVERIFY(ds.bookmarkValid(beta));
        QVERIFY(!ds.bookmarkValid(0));
        // Filled with the same data on purpose: a bookmark belongs to the data set that gave it
        // out, even when another holds equal records.
        ClientDataSet other;
        fillParties(other);
        QVERIFY(!other.bookmarkValid(beta));
    }

    void filterShowsMatchingRecords()
    {
        ClientDataSet ds;
        fillParties(ds);
        ds.setRecNo(3);
        // The text "1" is matched against a SmallInt, so filter values need not have the field's
        // own type.
        ds.setFilter({{"part", QStringLiteral("1")}});
        QVERIFY(ds.isFiltered());
        QCOMPARE(column(ds, "wsNameEn"), (QStringList{"Alpha", "Gamma"}));
        QCOMPARE(ds.value("wsNameEn").toString(), QStringLiteral("Gamma")); // the current record stays
        QCOMPARE(ds.nestedDataSet("u")->recordCount(), 1);
        ds.append();
        // Two matching records and the pending one make 3. Its part becomes 2, so posting takes it
        // out of view and the count falls to 2, yet the record is kept and shows up once the
        // filter is cleared.
        QCOMPARE(ds.recordCount(), 3); // shown while it is being inserted
        ds.setValue("part", 2);
        ds.setValue("wsNameEn", QStringLiteral("Rep"));
        QSignalSpy removed(&ds, &ClientDataSet::rowRemoved);
        ds.post(); // does not match: leaves the view
        QCOMPARE(removed.count(), 1);
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(ds.state(), DataSetState::Browse);
        ds.clearFilter();
        QCOMPARE(column(ds, "wsNameEn"), (QStringList{"Alpha", "Beta", "Gamma", "Rep"}));
        QVERIFY(!raises([&] { ds.setFilter({{"nope", 1}}); }).isEmpty());
    }

    // While controls are disabled views hear nothing per move; they get one reset at the end.
    void disableControlsGivesOneReset()
    {
        ClientDataSet ds;
        fillParties(ds);
        ClientDataSet *u = ds.nestedDataSet("u");
        QSignalSpy about(&ds, &ClientDataSet::aboutToReset);
        QSignalSpy done(&ds, &ClientDataSet::reset);
        QSignalSpy moved(&ds, &ClientDataSet::currentRowChanged);
        QSignalSpy detailAbout(u, &ClientDataSet::aboutToReset);
        QSignalSpy detailDone(u, &ClientDataSet::reset);
        QSignalSpy fieldHook(&ds, &ClientDataSet::fieldChanged);

        ds.disableControls();
        // The calls are counted, so two disables need two enables; the first enableControls()
        // below still sends nothing.
        ds.disableControls();
        QVERIFY(ds.controlsDisabled());
        // Disabling the master silences its detail too, because moving the master would otherwise
        // reset the detail's views at each step.
        QVERIFY(u->controlsDisabled());
        ds.next();
        ds.next();
        ds.edit();
        ds.setValue("wsNameEn", QStringLiteral("x"));
        ds.post();
        ds.first();
        ds.enableControls();
        QCOMPARE(done.count(), 0);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(fieldHook.count(), 1); // the owner's hook is never silenced
        ds.enableControls();
        QCOMPARE(about.count(), 1);
        QCOMPARE(done.count(), 1);
        QCOMPARE(moved.count(), 1);
        // The signal carries a row counted from 0, so row 0 stands for record number 1.
        QCOMPARE(moved.last().at(0).toInt(), 0);
        QCOMPARE(detailAbout.count(), 1);
        QCOMPARE(detailDone.count(), 1);
        ds.enableControls(); // unbalanced: ignored
        QCOMPARE(done.count(), 1);

        // A detail disabled on its own keeps quiet until its own enable.
        u->disableControls();
        ds.disableControls();
        u->enableControls();
        ds.enableControls();
        QCOMPARE(detailAbout.count(), 2);
        QCOMPARE(detailDone.count(), 2);
    }

    // The owner's hook: a change of the rich text refreshes its plain-text shadow.
    void fieldChangedHook()
    {
        ClientDataSet ds;
        ds.setFieldDefs({FieldDef("rcName", FieldType::Blob), FieldDef("wsName", FieldType::WideString, 1024)});
        ds.createDataSet();
        connect(&ds, &ClientDataSet::fieldChanged, &ds, [&](const QString &name) {
            // The handler assigns another field of the same record, which can bring it back here
            // with the name wsName. The name test stops that from going round in a circle. The new
            // rcName value must already be readable when the signal arrives.
            if (name == QLatin1String("rcName"))
                ds.setValue("wsName", QStringLiteral("plain:") + ds.field("rcName").asString());
        });
        ds.append();
        ds.setValue("rcName", QByteArray("{\\rtf1 text}"));
        QCOMPARE(ds.value("wsName").toString(), QStringLiteral("plain:{\\rtf1 text}"));
    }

    void displayPropertiesSurviveALoad()
    {
        ClientDataSet ds;
        fillParties(ds);
        ds.field("wsNameEn").setDisplayLabel(QStringLiteral("Наименование"));
        ds.field("part").setVisible(false);
        ds.field("wsNameEn").setDisplayWidth(30);
        ds.nestedDataSet("u")->field("kFIO").setDisplayLabel(QStringLiteral("Ф. И. О."));
        ClientDataSet *u = ds.nestedDataSet("u");
        // A field without a label of its own shows its name.
        QCOMPARE(ds.field("part").displayLabel(), QStringLiteral("part"));

        const QByteArray xml = ds.saveToByteArray();
        // Labels are not written into the saved data, so what survives the load below is held by
        // the data set and matched to the loaded fields. The same applies to width and visibility
        // and to the fields of the detail.
        QVERIFY(!xml.contains("Наименование"));
        ds.loadFromByteArray(xml);
        QCOMPARE(ds.field("wsNameEn").displayLabel(), QStringLiteral("Наименование"));
        QCOMPARE(ds.field("wsNameEn").displayWidth(), 30);
        QVERIFY(!ds.field("part").isVisible());
        QCOMPARE(ds.nestedDataSet("u"), u); // the same detail object
        QCOMPARE(u->field("kFIO").displayLabel(), QStringLiteral("Ф. И. О."));
        QCOMPARE(snapshot(ds).first(), QStringLiteral("1:Alpha[Иванов/,Петров/,Сидоров/]"));
    }

    void saveWritesPostedDataOnly()
    {
        ClientDataSet ds;
        fillParties(ds);
        ds.first();
        ds.edit();
        ds.setValue("wsNameEn", QStringLiteral("unposted"));
        ClientDataSet copy;
        // Saving in the middle of an edit writes the last posted values and leaves the edit open,
        // so the copy reads Alpha while ds is still being edited.
        copy.loadFromByteArray(ds.saveToByteArray());
        QCOMPARE(copy.value("wsNameEn").toString(), QStringLiteral("Alpha"));
        ds.cancel();
        ds.append();
        ds.setValue("wsNameEn", QStringLiteral("pending"));
        // The pending insert is left out of the data. Loading replaces what copy held, so it has 3
        // records and not 6.
        copy.loadFromByteArray(ds.saveToByteArray());
        QCOMPARE(copy.recordCount(), 3);
    }

    void closeDropsTheData()
    {
        ClientDataSet ds;
        fillParties(ds);
        QSignalSpy states(&ds, &ClientDataSet::stateChanged);
        // Closing the master closes its detail as well. The rows are gone after reopening, but the
        // field definitions stay, so open() works without setting them again.
        ds.close();
        QVERIFY(!ds.isActive());
        QVERIFY(!ds.nestedDataSet("u")->isActive());
        QCOMPARE(states.last().at(0).value<DataSetState>(), DataSetState::Inactive);
        ds.open();
        QVERIFY(ds.isEmpty());
        QCOMPARE(ds.fieldCount(), 4);
    }
};

// The data set needs no windows, so a core application is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_ClientDataSet.moc"
