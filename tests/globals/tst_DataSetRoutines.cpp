/*
 * Checks the routines that search a dataset by key and those that carry rich text and wide text
 * between controls, fields and query parameters. Most of the search, field and blob tests fill a
 * ClientDataSet with the same eight records and name the expected one by its number, so changing
 * the order or content of those records changes many expected values. One test sends parameters
 * through an in-memory SQLite database to see what is really stored, and the last ones cover the
 * conversions and errors of Param and Params.
 */
#include "globals/DataSetRoutines.h"

#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"
#include "platform/QueryParams.h"
#include "platform/RichEdit.h"
#include "platform/WideBytes.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace platform;

namespace {

// Phrases as the phrase dictionary keeps them, plus a few other field kinds.
QList<FieldDef> phraseFields()
{
    // The auto-increment field and the nested one are here for the error tests, since a key search
    // refuses both types. "rcName" is a blob that holds the bytes of the wide name, so one text
    // can be searched for in two forms.
    return {
        FieldDef(QStringLiteral("id"), FieldType::AutoInc),
        FieldDef(QStringLiteral("part"), FieldType::SmallInt),
        FieldDef(QStringLiteral("LangId"), FieldType::SmallInt),
        FieldDef(QStringLiteral("rcName"), FieldType::Blob),
        FieldDef(QStringLiteral("wsName"), FieldType::WideString, 1024),
        FieldDef(QStringLiteral("code"), FieldType::String, 64),
        FieldDef(QStringLiteral("note"), FieldType::Memo),
        FieldDef(QStringLiteral("u"), FieldType::Nested),
    };
}

// The two texts are QVariants so that a null, written QVariant(), stays distinct from an empty
// text.
struct Row
{
    int part;
    int langId;
    QVariant wsName;
    QVariant code;
};

// Records 1..8 (recNo): the test tables below refer to them by number.
void fill(ClientDataSet &ds)
{
    ds.setFieldDefs(phraseFields());
    ds.createDataSet();
    const QList<Row> rows = {
        {1, 1033, QVariant(), QVariant()},                                        // 1 null name
        {1, 1033, QString(""), QStringLiteral("")},                                // 2 empty name
        {1, 1033, QStringLiteral("ABC"), QStringLiteral("RU")},                    // 3
        {2, 1033, QStringLiteral("xabcx"), QStringLiteral("ру")},                  // 4
        {1, 1036, QStringLiteral("Привет мир"), QStringLiteral("Камера")},         // 5
        {1, 1036, QStringLiteral("abc"), QVariant()},                              // 6
        {2, 1036, QStringLiteral("ABC"), QStringLiteral("FR")},                    // 7
        {1, 1036, QStringLiteral("ABC"), QStringLiteral("DE")},                    // 8
    };
    // A record with a null name gets no "rcName" either, so record 1 has a null blob and record 2
    // an empty one. The fields not set here stay as append() leaves them.
    for (const Row &r : rows) {
        ds.append();
        ds.setValue(QStringLiteral("part"), r.part);
        ds.setValue(QStringLiteral("LangId"), r.langId);
        ds.setValue(QStringLiteral("wsName"), r.wsName);
        ds.setValue(QStringLiteral("code"), r.code);
        if (r.wsName.isValid())
            ds.setValue(QStringLiteral("rcName"), platform::toWideBytes(r.wsName.toString()));
        ds.post();
    }
    // Leaves record 1 current. Tests that need another starting point set it themselves.
    ds.first();
}

// Opens a named connection to a database that lives in memory and vanishes when the connection
// closes. The name must be removed later with removeDatabase(). Failure to open ends the program,
// since nothing after it could work.
QSqlDatabase memoryDatabase(const QString &name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QStringLiteral(":memory:"));
    if (!db.open())
        qFatal("cannot open an in-memory database");
    return db;
}

} // namespace

class TestDataSetRoutines : public QObject
{
    Q_OBJECT
private slots:
    // Runs after the test that uses the connection has returned. Its database and query objects
    // are gone by then, which removeDatabase() needs, as it warns about a connection still in use.
    void cleanupTestCase() { QSqlDatabase::removeDatabase(QStringLiteral("vnt")); }

    // ---------------------------------------------------------------- LocateByKey
    void locateByKey_data()
    {
        // The options are bits: 1 ignores case, 2 matches a prefix and 4 a substring, so 3 and 5
        // are combinations with 1. The expected record is the first that matches, counted from the
        // start of the dataset.
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("recNo"); // 0: not found
        QTest::newRow("prefix ignoring case") << QStringLiteral("ab") << 3 << 3;
        QTest::newRow("exact is case-sensitive") << QStringLiteral("abc") << 0 << 6;
        QTest::newRow("exact") << QStringLiteral("ABC") << 0 << 3;
        QTest::newRow("exact, no such case") << QStringLiteral("Abc") << 0 << 0;
        QTest::newRow("exact ignoring case") << QStringLiteral("Abc") << 1 << 3;
        // Prefix search ignores case even without bit 1: "ab" stops at "ABC" in record 3. A
        // case-sensitive search would have gone on to "abc" in record 6.
        QTest::newRow("prefix without option 1 ignores case") << QStringLiteral("ab") << 2 << 3;
        QTest::newRow("prefix must begin the text") << QStringLiteral("bc") << 2 << 0;
        QTest::newRow("substring ignoring case") << QStringLiteral("BCX") << 5 << 4;
        // A substring search ignores case as well. Only record 4, "xabcx", contains "bcx".
        QTest::newRow("substring without option 1") << QStringLiteral("bcx") << 4 << 4;
        QTest::newRow("cyrillic ignoring case") << QStringLiteral("привет МИР") << 1 << 5;
        QTest::newRow("cyrillic substring") << QStringLiteral("МИР") << 5 << 5;
        QTest::newRow("empty key, exact: the empty text, not null") << QString() << 0 << 2;
        // An empty key is contained in any text, yet record 1 is passed over because its name is
        // null. The first text is the empty one in record 2.
        QTest::newRow("empty key, substring") << QString() << 4 << 2;
        QTest::newRow("empty key, prefix ignoring case") << QString() << 3 << 2;
        QTest::newRow("longer than any") << QStringLiteral("ABCD") << 5 << 0;
    }
    void locateByKey()
    {
        QFETCH(QString, key);
        QFETCH(int, options);
        QFETCH(int, recNo);
        ClientDataSet ds;
        fill(ds);
        // Starting on record 7 shows two things: a match in front of it is found, so the search
        // begins at the first record, and a failed search returns to 7.
        ds.setRecNo(7);
        const bool found = LocateByKey(ds, QStringLiteral("wsName"), key, quint8(options));
        QCOMPARE(found, recNo != 0);
        QCOMPARE(ds.recNo(), found ? recNo : 7);
        // The search must end with the dataset's controls enabled again whether or not it found
        // anything, or attached views would stop following it.
        QVERIFY(!ds.controlsDisabled());
    }

    void locateByKeyOtherFields()
    {
        ClientDataSet ds;
        fill(ds);
        // An 8-bit text field and a blob read as code page 1251 text.
        QVERIFY(LocateByKey(ds, QStringLiteral("code"), QStringLiteral("РУ"), 1));
        QCOMPARE(ds.recNo(), 4);
        // A number field is compared with a text key. Part 2 first occurs in record 4.
        QVERIFY(LocateByKey(ds, QStringLiteral("part"), QStringLiteral("2"), 0));
        QCOMPARE(ds.recNo(), 4);
    }

    // An error must leave the dataset as it was: same current record, controls enabled. An unknown
    // field and a closed dataset raise EDatabaseError, while an open dataset without records
    // simply gives false.
    void locateByKeyErrorsKeepTheRecord()
    {
        ClientDataSet ds;
        fill(ds);
        ds.setRecNo(5);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, LocateByKey(ds, QStringLiteral("nope"), QStringLiteral("x"), 0));
        QCOMPARE(ds.recNo(), 5);
        QVERIFY(!ds.controlsDisabled());

        ClientDataSet closed;
        closed.setFieldDefs(phraseFields());
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, LocateByKey(closed, QStringLiteral("wsName"), QString(), 0));
        QVERIFY(!closed.controlsDisabled());

        ClientDataSet empty;
        empty.setFieldDefs(phraseFields());
        empty.createDataSet();
        QVERIFY(!LocateByKey(empty, QStringLiteral("wsName"), QString(), 0));
    }

    void locateByKeyNotifiesViewsOnce()
    {
        ClientDataSet ds;
        fill(ds);
        int rowChanges = 0;
        connect(&ds, &ClientDataSet::currentRowChanged, this, [&] { ++rowChanges; });
        // The exact key "abc" is in record 6, so five records are passed on the way and none of
        // them may be reported to the views.
        QVERIFY(LocateByKey(ds, QStringLiteral("wsName"), QStringLiteral("abc"), 0));
        QCOMPARE(rowChanges, 1); // the reset at the end, not one per record searched
    }

    // ---------------------------------------------------------------- LocateByKeys
    void locateByKeys_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QVariant>("values");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("recNo");
        // Wraps several values into a single QVariant that holds a list, the form in which the
        // routine takes one value for each key field.
        const auto list = [](std::initializer_list<QVariant> v) { return QVariant(QVariantList(v)); };
        // Records 3, 7 and 8 share the name "ABC" and differ in part or language, so these rows
        // succeed only if all three fields are compared.
        QTest::newRow("three fields") << QByteArray("part;LangId;wsName") << list({1, 1036, QStringLiteral("ABC")}) << 0 << 8;
        QTest::newRow("three fields, other part") << QByteArray("part;LangId;wsName") << list({2, 1036, QStringLiteral("ABC")}) << 0 << 7;
        QTest::newRow("three fields, no match") << QByteArray("part;LangId;wsName") << list({2, 1033, QStringLiteral("ABC")}) << 0 << 0;
        // Both comma and semicolon separate names, and blanks around a name are dropped.
        QTest::newRow("separators mixed") << QByteArray(" part , LangId ;wsName") << list({1, 1033, QStringLiteral("ABC")}) << 0 << 3;
        QTest::newRow("one value, not an array") << QByteArray("code") << QVariant(QStringLiteral("FR")) << 0 << 7;
        // Surplus values are ignored: the 5 has no field to go with. Too few values are an error,
        // covered further down.
        QTest::newRow("more values than names") << QByteArray("code") << list({QStringLiteral("DE"), 5}) << 0 << 8;
        QTest::newRow("number given as text") << QByteArray("LangId;part") << list({QStringLiteral("1036"), QStringLiteral("2")}) << 0 << 7;
        // Here a null value can be searched for, and it finds the null field in record 1.
        // LocateByKey takes its key as text and passes over null fields.
        QTest::newRow("null key matches a null field") << QByteArray("part;wsName") << list({1, QVariant()}) << 0 << 1;
        // Record 2 has part 1 too, but its code is an empty text. A null key is meant to match
        // null alone, so record 1 is the answer.
        QTest::newRow("null key never an empty text") << QByteArray("code;part") << list({QVariant(), 1}) << 0 << 1;
        // The rule is not symmetrical: an empty key also accepts a null code, so the search stops
        // at record 1 before it reaches the empty text in record 2.
        QTest::newRow("empty key matches null and empty text") << QByteArray("code") << QVariant(QStringLiteral("")) << 0 << 1;
        QTest::newRow("8-bit ignoring case") << QByteArray("code") << QVariant(QStringLiteral("КАМЕРА")) << 1 << 5;
        QTest::newRow("8-bit as bytes") << QByteArray("code") << QVariant(platform::toCp1251(QStringLiteral("ру"))) << 0 << 4;
        // The second character does not exist in code page 1251, so no 8-bit field can contain the
        // key, and the search finds nothing without raising an error.
        QTest::newRow("8-bit key beyond the code page") << QByteArray("code") << QVariant(QStringLiteral("R\u4e2d")) << 0 << 0;
        QTest::newRow("blob as wide text") << QByteArray("rcName") << QVariant(QStringLiteral("Привет мир")) << 0 << 5;
        // Records 3 and 4 contain "bc" as well but belong to language 1033. The first with 1036 is
        // record 6.
        QTest::newRow("blob, substring ignoring case") << QByteArray("rcName;LangId") << list({QStringLiteral("BC"), 1036}) << 5 << 6;
        QTest::newRow("wide prefix") << QByteArray("wsName;part") << list({QStringLiteral("xa"), 2}) << 2 << 4;
        // A QStringList is accepted in place of a list of variants.
        QTest::newRow("string list") << QByteArray("wsName;code") << QVariant(QStringList({QStringLiteral("ABC"), QStringLiteral("DE")})) << 0 << 8;
    }
    void locateByKeys()
    {
        QFETCH(QByteArray, names);
        QFETCH(QVariant, values);
        QFETCH(int, options);
        QFETCH(int, recNo);
        ClientDataSet ds;
        fill(ds);
        // Several rows expect record 1, which lies in front of this starting point, so the search
        // has to begin at the top. A miss must come back to 2.
        ds.setRecNo(2);
        const bool found = LocateByKeys(ds, names, values, quint8(options));
        QCOMPARE(found, recNo != 0);
        QCOMPARE(ds.recNo(), found ? recNo : 2);
        QVERIFY(!ds.controlsDisabled());
    }

    void locateByKeysErrors_data()
    {
        QTest::addColumn<QByteArray>("names");
        QTest::addColumn<QVariant>("values");
        QTest::addColumn<QString>("message");
        QTest::newRow("no names") << QByteArray() << QVariant(1) << QStringLiteral("invalid KeyFields");
        QTest::newRow("separators only") << QByteArray(" ;, ") << QVariant(1) << QStringLiteral("invalid KeyFields");
        QTest::newRow("auto-increment") << QByteArray("part;id") << QVariant(QVariantList{1, 1}) << QStringLiteral("unsupported DataType for field id");
        QTest::newRow("nested") << QByteArray("u") << QVariant(1) << QStringLiteral("unsupported DataType for field u");
        // A single value that is not a list counts as one, hence "1 key values" in the message.
        QTest::newRow("fewer values than names") << QByteArray("part;LangId") << QVariant(1) << QStringLiteral("1 key values for 2 key fields");
        QTest::newRow("unknown field") << QByteArray("part;nope") << QVariant(QVariantList{1, 1}) << QStringLiteral("Field 'nope' not found");
        // An empty message means that the wording is left open and only the exception itself is
        // required.
        QTest::newRow("value of the wrong kind") << QByteArray("part") << QVariant(QStringLiteral("x")) << QString();
    }
    void locateByKeysErrors()
    {
        QFETCH(QByteArray, names);
        QFETCH(QVariant, values);
        QFETCH(QString, message);
        ClientDataSet ds;
        fill(ds);
        ds.setRecNo(6);
        // QFAIL records the failure and returns from the test function, so the catch block sees
        // only exceptions from the search.
        try {
            LocateByKeys(ds, names, values, 0);
            QFAIL("no exception");
        } catch (const platform::Exception &e) {
            if (!message.isEmpty())
                QCOMPARE(e.message(), message);
        }
        QCOMPARE(ds.recNo(), 6);
        QVERIFY(!ds.controlsDisabled());
    }

    void locateByKeysOnEmptyDataSet()
    {
        ClientDataSet ds;
        ds.setFieldDefs(phraseFields());
        ds.createDataSet();
        // No records means no match. The next line shows that unusable key names raise an
        // exception even then.
        QVERIFY(!LocateByKeys(ds, "part;LangId", QVariantList{1, 1033}, 0));
        QVERIFY_THROWS_EXCEPTION(platform::Exception, LocateByKeys(ds, "", 1, 0));
    }

    // ---------------------------------------------------------------- rich text
    void richEditToParamDropsOnlyTheLastPar()
    {
        // Two lines of text give the RTF more than one "\par", so removing the last can be told
        // apart from removing them all.
        RichEdit edit;
        edit.setPlainText(QStringLiteral("Первая строка\nвторая"));
        const QByteArray rtf = edit.saveRtf();
        const qsizetype last = rtf.lastIndexOf("\\par");
        QVERIFY(last > 0);
        // The parameter starts as a text with a value, to show that both its type and its content
        // are replaced.
        Param param(QStringLiteral("rcUse"), ParamType::Text);
        param.setAsText(QStringLiteral("old"));
        RichEditToParam(edit, param);
        QCOMPARE(param.dataType(), ParamType::Blob);
        // Cuts four bytes, the length of "\par", out of the middle: what stood before and after it
        // is joined unchanged.
        QCOMPARE(param.asBytes(), rtf.left(last) + rtf.mid(last + 4));
        QCOMPARE(param.asBytes().count("\\par"), rtf.count("\\par") - 1);

        // Loading and saving again does not add a paragraph.
        RichEdit again;
        // Loading and saving once more has to give the same bytes. If the last "\par" were kept,
        // each such round could add an empty paragraph to the stored text.
        ParamToRichEdit(param, again);
        QCOMPARE(again.plainText(), QStringLiteral("Первая строка\nвторая"));
        Param second;
        RichEditToParam(again, second);
        QCOMPARE(second.asBytes(), param.asBytes());
    }

    void richEditToParamWithoutPar()
    {
        // A "\pard" counts too: the four characters are removed wherever they stand last.
        RichEdit edit;
        // The edit is empty here, and its RTF still loses exactly one occurrence.
        Param param;
        RichEditToParam(edit, param);
        QCOMPARE(param.asBytes().count("\\par"), edit.saveRtf().count("\\par") - 1);
    }

    void paramToRichEdit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The three escapes are code page 1251 bytes for "При", and "\par" becomes a line break.
        // Bytes that are not RTF, as in the next row, are taken as plain text in the same code
        // page.
        QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\par b}") << QStringLiteral("При\nb");
        QTest::newRow("plain 1251") << platform::toCp1251(QStringLiteral("Простой текст")) << QStringLiteral("Простой текст");
        QTest::newRow("empty") << QByteArray() << QString();
    }
    void paramToRichEdit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        Param param;
        param.setAsBlob(bytes);
        RichEdit edit;
        // Text is put in first so that the row with no bytes proves that loading clears the edit.
        edit.setPlainText(QStringLiteral("before"));
        ParamToRichEdit(param, edit);
        QCOMPARE(edit.plainText(), text);
    }

    void fieldToControlAndBack()
    {
        ClientDataSet ds;
        fill(ds);
        // Record 3 holds wide bytes in this blob, so RTF is written and posted first. The dataset
        // is then back in Browse, from which ControlToField has to start an edit by itself.
        ds.setRecNo(3);
        ds.edit();
        ds.setValue(QStringLiteral("rcName"), QByteArray("{\\rtf1\\ansi Goods\\par}"));
        ds.post();
        QCOMPARE(ds.state(), DataSetState::Browse);

        RichEdit edit;
        FieldToControl(ds.field(QStringLiteral("rcName")), edit);
        QCOMPARE(edit.plainText(), QStringLiteral("Goods"));

        edit.setPlainText(QStringLiteral("Товары"));
        // The field receives the RTF exactly as the edit saves it, with the last "\par" kept,
        // unlike RichEditToParam. The record is left in Edit, and posting it is up to the caller.
        ControlToField(edit, ds.field(QStringLiteral("rcName")));
        QCOMPARE(ds.state(), DataSetState::Edit);
        QCOMPARE(ds.value(QStringLiteral("rcName")).toByteArray(), edit.saveRtf());
        // Already editing: stays in the same edit.
        ControlToField(edit, ds.field(QStringLiteral("rcName")));
        ds.post();
        // Neither call may move to another record or append one.
        QCOMPARE(ds.recNo(), 3);

        RichEdit back;
        FieldToControl(ds.field(QStringLiteral("rcName")), back);
        QCOMPARE(back.plainText(), QStringLiteral("Товары"));

        // A null blob empties the edit.
        ds.setRecNo(1);
        // Record 1 never got a blob when it was filled. The edit still shows the earlier text, so
        // an empty result means that it was cleared.
        FieldToControl(ds.field(QStringLiteral("rcName")), back);
        QCOMPARE(back.plainText(), QString());
    }

    // ---------------------------------------------------------------- wide text
    void fieldToWide_data()
    {
        // The odd lengths show how a missing last byte is treated: it counts as zero. 41 00 42
        // reads as A and B, and 1F 04 FF as U+041F, which is П, followed by U+00FF.
        QTest::addColumn<QVariant>("blob");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << QString();
        QTest::newRow("empty") << QVariant(QByteArray("")) << QString();
        QTest::newRow("AB") << QVariant(QByteArray("A\0B\0", 4)) << QStringLiteral("AB");
        QTest::newRow("three bytes") << QVariant(QByteArray("A\0\x42", 3)) << QStringLiteral("AB");
        QTest::newRow("three bytes, high byte zero") << QVariant(QByteArray("\x1f\x04\xff", 3)) << QStringLiteral("П\u00ff");
    }
    void fieldToWide()
    {
        QFETCH(QVariant, blob);
        QFETCH(QString, text);
        ClientDataSet ds;
        fill(ds);
        ds.edit();
        ds.setValue(QStringLiteral("rcName"), blob);
        QCOMPARE(FieldToWide(ds.field(QStringLiteral("rcName"))), text);
        // Rounding up gives one character for a lone last byte: 4 bytes make 2 characters, 3 bytes
        // also make 2, and 0 bytes make none.
        QCOMPARE(FieldToWide(ds.field(QStringLiteral("rcName"))).size(), (blob.toByteArray().size() + 1) / 2);

        Param param;
        FieldToParam(ds.field(QStringLiteral("rcName")), param);
        QCOMPARE(param.dataType(), ParamType::Blob);
        // A null field turns into an empty blob, so the difference between null and empty is lost
        // when a field is copied to a parameter.
        QVERIFY(!param.isNull());
        QCOMPARE(param.asBytes(), blob.toByteArray());
        QCOMPARE(ParamToWide(param), text);
    }

    void wideToParam_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("AB") << QStringLiteral("AB") << QByteArray("A\0B\0", 4);
        // Я is U+042F and is stored low byte first, as 2F 04.
        QTest::newRow("cyrillic") << QStringLiteral("Я") << QByteArray("\x2f\x04", 2);
    }
    void wideToParam()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Starts as an integer with a value, so the test sees the type change to Blob and the old
        // number disappear, even when the text is empty.
        Param param(QStringLiteral("xoqName"), ParamType::Integer);
        param.setAsInteger(5);
        WideToParam(text, param);
        QCOMPARE(param.dataType(), ParamType::Blob);
        QVERIFY(!param.isNull()); // an empty text is an empty blob, not null
        QCOMPARE(param.asBytes(), bytes);
        QCOMPARE(ParamToWide(param), text);
    }

    // Query fields and the binding of parameters, through SQLite as the database keeps them.
    void throughTheDatabase()
    {
        QSqlDatabase db = memoryDatabase(QStringLiteral("vnt"));
        // The column types cover the kinds of value bound below. The columns w, e and z are all
        // blobs and receive a text, an empty text and nothing.
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (n INTEGER, f FLOAT, b BOOLEAN, s TEXT, w BLOB, e BLOB, z BLOB)")));

        Params params;
        params.add(QStringLiteral("n"), ParamType::Integer).setAsInteger(42);
        params.add(QStringLiteral("f"), ParamType::Float).setAsFloat(1.5);
        params.add(QStringLiteral("b"), ParamType::Boolean).setAsBoolean(true);
        params.add(QStringLiteral("s"), ParamType::Text).setAsText(QStringLiteral("Иванов"));
        // add() returns a reference to the new parameter, so it can be filled in the same
        // statement.
        WideToParam(QStringLiteral("Торгово-промышленная палата"), params.add(QStringLiteral("w"), ParamType::Blob));
        WideToParam(QString(), params.add(QStringLiteral("e"), ParamType::Blob));
        // It is never given a value and must reach the database as null, while "e" before it is an
        // empty blob.
        params.add(QStringLiteral("z"), ParamType::Blob);
        // The statement has no placeholder of this name. Binding must cope with such a parameter
        // and still let the insert run.
        params.add(QStringLiteral("unused"), ParamType::Text).setAsText(QStringLiteral("x"));
        // Parameters are found whatever the case of the name, here "Z" for "z".
        QVERIFY(params.paramByName(QStringLiteral("Z")).isNull());

        QVERIFY(q.prepare(QStringLiteral("INSERT INTO t (n, f, b, s, w, e, z) VALUES (:n, :f, :b, :s, :w, :e, :z)")));
        // Values are bound after prepare(), which has to have parsed the placeholders first.
        params.bindTo(q);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

        // typeof() reports how SQLite stored each value, which reading it back through Qt could
        // hide. It tells the empty blob in e from the null in z, and shows the boolean kept as an
        // integer.
        QVERIFY(q.exec(QStringLiteral("SELECT typeof(n), typeof(f), typeof(b), typeof(s), typeof(w), typeof(e), typeof(z),"
                                      " length(e), hex(CAST(s AS BLOB)), n, f, b FROM t")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("integer"));
        QCOMPARE(q.value(1).toString(), QStringLiteral("real"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("integer"));
        QCOMPARE(q.value(3).toString(), QStringLiteral("text"));
        QCOMPARE(q.value(4).toString(), QStringLiteral("blob"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("blob"));
        QCOMPARE(q.value(6).toString(), QStringLiteral("null"));
        QCOMPARE(q.value(7).toInt(), 0);
        // SQLite returns the bytes of the text as upper-case hex, so this compares the stored
        // UTF-8 itself and not a decoded copy.
        QCOMPARE(q.value(8).toByteArray(), QStringLiteral("Иванов").toUtf8().toHex().toUpper());
        QCOMPARE(q.value(9).toInt(), 42);
        QCOMPARE(q.value(10).toDouble(), 1.5);
        QCOMPARE(q.value(11).toInt(), 1);

        QVERIFY(q.exec(QStringLiteral("SELECT w, z, e FROM t")));
        QVERIFY(q.next());
        // The fields come from a query record here and not from a ClientDataSet, so the routines
        // are tried with both kinds of field.
        const QSqlRecord rec = q.record();
        QCOMPARE(FieldToWide(rec.field(QStringLiteral("w"))), QStringLiteral("Торгово-промышленная палата"));
        QCOMPARE(FieldToWide(rec.field(QStringLiteral("z"))), QString());
        // One parameter is filled twice. The null column must replace the earlier text with an
        // empty blob and not leave it standing.
        Param copy;
        FieldToParam(rec.field(QStringLiteral("w")), copy);
        QCOMPARE(ParamToWide(copy), QStringLiteral("Торгово-промышленная палата"));
        FieldToParam(rec.field(QStringLiteral("z")), copy);
        QVERIFY(!copy.isNull());
        QCOMPARE(copy.asBytes(), QByteArray());

        // A rich-text column into an edit.
        QVERIFY(q.exec(QStringLiteral("SELECT CAST('{\\rtf1 Camera\\par}' AS BLOB) AS rc")));
        QVERIFY(q.next());
        RichEdit edit;
        FieldToControl(q.record().field(0), edit);
        QCOMPARE(edit.plainText(), QStringLiteral("Camera"));
    }

    void params_data()
    {
        // The parameter type travels through the data table as a plain int and is cast back in the
        // test.
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("text");
        // The leading blank is skipped, and the number is kept as a 64-bit integer. For that
        // reason the expected value is a qlonglong.
        QTest::newRow("integer from text") << int(ParamType::Integer) << QVariant(QStringLiteral(" 12")) << QVariant(qlonglong(12)) << QStringLiteral("12");
        QTest::newRow("float from int") << int(ParamType::Float) << QVariant(3) << QVariant(3.0) << QStringLiteral("3");
        QTest::newRow("text from bytes (UTF-8)") << int(ParamType::Text) << QVariant(QStringLiteral("ё").toUtf8()) << QVariant(QStringLiteral("ё")) << QStringLiteral("ё");
        QTest::newRow("blob from text (UTF-8)") << int(ParamType::Blob) << QVariant(QStringLiteral("ё")) << QVariant(QStringLiteral("ё").toUtf8()) << QStringLiteral("ё");
        // A parameter without a type takes it from its first value, so 7 is stored in the same way
        // as under Integer.
        QTest::newRow("unknown takes the value's type") << int(ParamType::Unknown) << QVariant(7) << QVariant(qlonglong(7)) << QStringLiteral("7");
        QTest::newRow("null") << int(ParamType::Text) << QVariant() << QVariant() << QString();
    }
    void params()
    {
        QFETCH(int, type);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        QFETCH(QString, text);
        Param p(QStringLiteral("p"), ParamType(type));
        p.setValue(value);
        QCOMPARE(p.value(), stored);
        // A parameter is null exactly when no valid value was stored. It then has an empty text
        // and is bound as a null.
        QCOMPARE(p.isNull(), !stored.isValid());
        QCOMPARE(p.asText(), text);
        if (p.isNull())
            QVERIFY(p.boundValue().isNull());
    }

    void paramErrors()
    {
        Param p(QStringLiteral("GNumber"), ParamType::Integer);
        // A text that is only partly a number is refused as a whole, and the parameter stays null
        // instead of keeping 12.
        QVERIFY_THROWS_EXCEPTION(EConvertError, p.setValue(QStringLiteral("12a")));
        QVERIFY(p.isNull());
        Params params;
        params.add(QStringLiteral("id"), ParamType::Integer);
        // With one parameter the only valid index is 0, so this and the next line test just
        // outside either end.
        QVERIFY_THROWS_EXCEPTION(ERangeError, params.at(1));
        QVERIFY_THROWS_EXCEPTION(ERangeError, params.at(-1));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, params.paramByName(QStringLiteral("guid")));
        // The lookup ignores case and returns the address of the stored parameter, not a copy, so
        // changes made through the pointer reach the list.
        QCOMPARE(params.findParam(QStringLiteral("ID")), &params.at(0));
    }
};

QTEST_MAIN(TestDataSetRoutines)
#include "tst_DataSetRoutines.moc"
