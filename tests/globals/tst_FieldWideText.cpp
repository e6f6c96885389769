/*
 * Checks how field values turn into text and back, first through direct calls and then through a
 * memo widget bound to a field. Each slot builds its own two-record dataset with fill() and stays
 * on the first record unless it moves. Blob and memo fields hold raw bytes, either 1251 or UTF-16
 * with the low byte first, and for a plain blob the TypeBlob argument decides which. Direct writes
 * need the dataset in edit state beforehand, while typing into the memo starts the edit by itself.
 * The memo reloads on record moves, outside changes, cancel and close.
 */
#include "globals/FieldWideText.h"
#include "globals/FieldMemo.h"

#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"

#include "support/ScriptedDialogs.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using namespace platform;

namespace {

// One field for each way of storing text. The plain blob says nothing about its encoding, which is
// why callers pass a blob type.
QList<FieldDef> memoFields()
{
    return {
        FieldDef(QStringLiteral("blob"), FieldType::Blob),
        FieldDef(QStringLiteral("memo"), FieldType::Memo),
        FieldDef(QStringLiteral("wmemo"), FieldType::WideMemo),
        FieldDef(QStringLiteral("wide"), FieldType::WideString, 64),
        FieldDef(QStringLiteral("ansi"), FieldType::String, 64),
        FieldDef(QStringLiteral("num"), FieldType::Integer),
    };
}

// Two records: the first with values, the second all null.
void fill(ClientDataSet &ds)
{
    // The definitions must be set before createDataSet(), which builds the dataset from them.
    ds.setFieldDefs(memoFields());
    ds.createDataSet();
    ds.append();
    // The length is explicit because the data contains zero bytes; without it QByteArray would
    // stop after the A.
    ds.setValue(QStringLiteral("blob"), QByteArray("A\0B\0", 4));
    ds.setValue(QStringLiteral("memo"), platform::toCp1251(QStringLiteral("Мемо")));
    // The second character has a zero low byte, so code that ends the text at a zero byte would
    // lose it.
    ds.setValue(QStringLiteral("wmemo"), QByteArray("\x16\x04\x00\x04", 4)); // U+0416 U+0400
    ds.setValue(QStringLiteral("wide"), QStringLiteral("Широкий"));
    ds.setValue(QStringLiteral("ansi"), QStringLiteral("Узкий"));
    ds.setValue(QStringLiteral("num"), 12);
    ds.post();
    // Posted without setting a value, which leaves every field of record 2 null.
    ds.append();
    ds.post();
    // Back to record 1; most slots read or edit it without moving first.
    ds.first();
}

// Types the text as key presses (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        // The key code is 0 and only the text is filled in, which is enough for the editor to
        // insert the character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        // sendEvent() returns after the widget has handled the event, so an event on the stack is
        // fine here.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The same two characters that fill() stores as the bytes 16 04 00 04.
QString wmemoText()
{
    return QString(QChar(0x0416)) + QChar(0x0400);
}

} // namespace

class TestFieldWideText : public QObject
{
    Q_OBJECT
private slots:
    // Record 2 is the null one, and each null gives an empty text. The memo and wide memo rows
    // pass the opposite blob type on purpose: their own field type decides the encoding.
    void getFieldWideText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("typeBlob");
        QTest::addColumn<int>("recNo");
        QTest::addColumn<QString>("text");
        QTest::newRow("blob as wide") << "blob" << int(edsWideString) << 1 << QStringLiteral("AB");
        // Read as 8-bit, the four bytes become four characters, two of them U+0000.
        QTest::newRow("blob as 8-bit") << "blob" << int(edsString) << 1 << QString::fromLatin1("A\0B\0", 4);
        QTest::newRow("null blob as wide") << "blob" << int(edsWideString) << 2 << QString();
        QTest::newRow("memo ignores the blob type") << "memo" << int(edsWideString) << 1 << QStringLiteral("Мемо");
        QTest::newRow("null memo") << "memo" << int(edsString) << 2 << QString();
        QTest::newRow("wide memo") << "wmemo" << int(edsString) << 1 << wmemoText();
        QTest::newRow("wide string") << "wide" << int(edsWideString) << 1 << QStringLiteral("Широкий");
        QTest::newRow("null wide string") << "wide" << int(edsString) << 2 << QString();
        QTest::newRow("8-bit string") << "ansi" << int(edsString) << 1 << QStringLiteral("Узкий");
        QTest::newRow("integer") << "num" << int(edsString) << 1 << QStringLiteral("12");
        QTest::newRow("null integer") << "num" << int(edsString) << 2 << QString();
    }
    void getFieldWideText()
    {
        QFETCH(QString, field);
        QFETCH(int, typeBlob);
        QFETCH(int, recNo);
        QFETCH(QString, text);
        ClientDataSet ds;
        fill(ds);
        // Record numbers start at 1, so 1 is the filled record.
        ds.setRecNo(recNo);
        QCOMPARE(GetFieldWideText(ds.field(field), TqvTntTypeBlob(typeBlob)), text);
    }

    // A lone last byte is kept, not dropped: 41 00 42 read as wide text gives A from the first
    // pair and B from 42 with a zero high byte.
    void blobOfOddSize()
    {
        ClientDataSet ds;
        fill(ds);
        ds.edit();
        ds.setValue(QStringLiteral("blob"), QByteArray("A\0B", 3));
        QCOMPARE(GetFieldWideText(ds.field(QStringLiteral("blob")), edsWideString), QStringLiteral("AB"));
        ds.setValue(QStringLiteral("blob"), platform::toCp1251(QStringLiteral("Текст")));
        QCOMPARE(GetFieldWideText(ds.field(QStringLiteral("blob")), edsString), QStringLiteral("Текст"));
    }

    // An 8-bit string field can be read with edsString, but asking it for wide text raises, unlike
    // a memo, which ignores the request. A default-constructed Field raises as well.
    void wideTextOfNonBlobRaises()
    {
        ClientDataSet ds;
        fill(ds);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, GetFieldWideText(ds.field(QStringLiteral("ansi")), edsWideString));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, GetFieldWideText(Field(), edsString));
    }

    // An invalid QVariant in the last column means the field must end up null. The letter Я is
    // U+042F: bytes 2F 04 as wide text, the single byte DF in 1251.
    void setFieldWideText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("typeBlob");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        // A and B take two bytes each, and no terminating zero character is stored.
        QTest::newRow("blob wide AB: exactly 4 bytes") << "blob" << int(edsWideString) << QStringLiteral("AB") << QVariant(QByteArray("A\0B\0", 4));
        QTest::newRow("blob wide empty: null") << "blob" << int(edsWideString) << QString() << QVariant();
        QTest::newRow("blob wide cyrillic") << "blob" << int(edsWideString) << QStringLiteral("Я") << QVariant(QByteArray("\x2f\x04", 2));
        QTest::newRow("blob 8-bit") << "blob" << int(edsString) << QStringLiteral("Я") << QVariant(QByteArray("\xdf"));
        QTest::newRow("memo 8-bit") << "memo" << int(edsWideString) << QStringLiteral("Я") << QVariant(QByteArray("\xdf"));
        QTest::newRow("wide memo") << "wmemo" << int(edsString) << QStringLiteral("Я") << QVariant(QByteArray("\x2f\x04", 2));
        QTest::newRow("wide string") << "wide" << int(edsString) << QStringLiteral("中文") << QVariant(QStringLiteral("中文"));
        QTest::newRow("8-bit string loses what 1251 lacks") << "ansi" << int(edsWideString) << QStringLiteral("Я中") << QVariant(QStringLiteral("Я?"));
        QTest::newRow("integer") << "num" << int(edsString) << QStringLiteral("42") << QVariant(42);
    }
    void setFieldWideText()
    {
        QFETCH(QString, field);
        QFETCH(int, typeBlob);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        ClientDataSet ds;
        fill(ds);
        // Writing to a field outside edit state raises, so this has to come first.
        ds.edit();
        SetFieldWideText(ds.field(field), text, TqvTntTypeBlob(typeBlob));
        ds.post();
        QCOMPARE(ds.value(field), stored);
        QCOMPARE(ds.field(field).isNull(), !stored.isValid());
        // The 8-bit string row can't make the round trip: 中 was already stored as a question mark,
        // and reading that field as wide text raises.
        if (field != QLatin1String("ansi"))
            QCOMPARE(GetFieldWideText(ds.field(field), TqvTntTypeBlob(typeBlob)), text);
    }

    void setFieldWideTextNeedsEditing()
    {
        ClientDataSet ds;
        fill(ds);
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, SetFieldWideText(ds.field(QStringLiteral("blob")), QStringLiteral("x"), edsWideString));
        // Now in edit state, the second write can fail only over its text: "x" is not an integer.
        ds.edit();
        QVERIFY_THROWS_EXCEPTION(EConvertError, SetFieldWideText(ds.field(QStringLiteral("num")), QStringLiteral("x"), edsString));
    }

    // ---------------------------------------------------------------- the memo
    void memoFollowsTheRecord()
    {
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        // Set before the data source, because changing the type later does not reload the text.
        memo.setTypeBlob(edsWideString);
        memo.setDataSource(&ds, QStringLiteral("blob"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("AB"));
        QVERIFY(memo.memoLoaded());
        ds.next();
        QCOMPARE(memo.toPlainText(), QString());
        ds.first();
        QCOMPARE(memo.toPlainText(), QStringLiteral("AB"));

        // A change made elsewhere shows at once.
        ds.edit();
        SetFieldWideText(ds.field(QStringLiteral("blob")), QStringLiteral("line 1\r\nline 2"), edsWideString);
        // The field keeps CR LF line ends, while the editor's plain text has a bare line feed.
        QCOMPARE(memo.toPlainText(), QStringLiteral("line 1\nline 2"));
        ds.cancel();
        QCOMPARE(memo.toPlainText(), QStringLiteral("AB"));

        // Binding to another field loads its text at once, without a record move.
        memo.setDataSource(&ds, QStringLiteral("wide"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("Широкий"));
        ds.close();
        QCOMPARE(memo.toPlainText(), QString());
    }

    // A new memo starts with edsString. Changing the type affects only the next load, so the text
    // stays at four characters until the record moves away and back.
    void typeBlobIsAPlainValue()
    {
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        QCOMPARE(memo.TypeBlob(), edsString);
        memo.setDataSource(&ds, QStringLiteral("blob"));
        QCOMPARE(memo.toPlainText(), QString::fromLatin1("A\0B\0", 4));
        memo.setTypeBlob(edsWideString); // no reload
        QCOMPARE(memo.toPlainText(), QString::fromLatin1("A\0B\0", 4));
        ds.next();
        ds.first();
        QCOMPARE(memo.toPlainText(), QStringLiteral("AB"));
    }

    void typingStoresTheText()
    {
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        memo.setTypeBlob(edsWideString);
        memo.setDataSource(&ds, QStringLiteral("blob"));
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        // Keys insert at the cursor, so it is moved behind the loaded AB first.
        memo.moveCursor(QTextCursor::End);
        QTest::keyClicks(&memo, QStringLiteral("C"));
        QTest::keyClick(&memo, Qt::Key_Return);
        typeText(&memo, QStringLiteral("Д"));
        // Nobody called edit(): the key presses switched the dataset over.
        QCOMPARE(ds.state(), DataSetState::Edit);
        QCOMPARE(memo.toPlainText(), QStringLiteral("ABC\nД"));
        ds.post();
        // The Return key appears as a line feed in the editor but is stored as CR LF.
        QCOMPARE(GetFieldWideText(ds.field(QStringLiteral("blob")), edsWideString), QStringLiteral("ABC\r\nД"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("ABC\nД"));

        // Clearing it leaves the field null.
        memo.selectAll();
        // The post above ended the first edit, so this key has to start a new one. An empty text
        // is stored as null, not as an empty blob.
        QTest::keyClick(&memo, Qt::Key_Delete);
        ds.post();
        QVERIFY(ds.field(QStringLiteral("blob")).isNull());
    }

    // Two separate locks are tried in turn, first the memo's own flag and then the field's. Either
    // one is enough to keep the dataset in Browse state.
    void readOnlyMemoDoesNotEdit()
    {
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        memo.setDataSource(&ds, QStringLiteral("wide"));
        memo.setReadOnly(true);
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QTest::keyClicks(&memo, QStringLiteral("zz"));
        QCOMPARE(ds.state(), DataSetState::Browse);
        QCOMPARE(ds.value(QStringLiteral("wide")).toString(), QStringLiteral("Широкий"));

        ds.field(QStringLiteral("wide")).setReadOnly(true);
        memo.setReadOnly(false);
        QTest::keyClicks(&memo, QStringLiteral("zz"));
        QCOMPARE(ds.state(), DataSetState::Browse);
    }

    // With auto display off the memo shows the field's label in parentheses instead of the
    // contents, until a double click loads them.
    void autoDisplayOff()
    {
        ClientDataSet ds;
        fill(ds);
        ds.field(QStringLiteral("blob")).setDisplayLabel(QStringLiteral("Описание"));
        TqvTntDBMemo memo;
        memo.setTypeBlob(edsWideString);
        // Set before binding, so that the very first display is already the label.
        memo.setAutoDisplay(false);
        memo.setDataSource(&ds, QStringLiteral("blob"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("(Описание)"));
        QVERIFY(!memo.memoLoaded());
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        QTest::keyClicks(&memo, QStringLiteral("x")); // nothing loaded, nothing to edit
        QCOMPARE(ds.state(), DataSetState::Browse);

        QTest::mouseDClick(memo.viewport(), Qt::LeftButton);
        QCOMPARE(memo.toPlainText(), QStringLiteral("AB"));
        QVERIFY(memo.memoLoaded());
        // Loading by double click holds for one record only; the next one shows the label again.
        ds.next();
        QCOMPARE(memo.toPlainText(), QStringLiteral("(Описание)"));
        memo.setAutoDisplay(true);
        // Switching auto display on loads the current record immediately. Record 2 is null, so the
        // text is empty, and memoLoaded() is what tells this from a memo that is not loaded.
        QCOMPARE(memo.toPlainText(), QString());
        QVERIFY(memo.memoLoaded());
    }

    void nonBlobFieldsShowTheirText()
    {
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        memo.setTypeBlob(edsWideString); // only for blobs
        memo.setAutoDisplay(false);      // likewise
        memo.setDataSource(&ds, QStringLiteral("num"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("12"));
        memo.setDataSource(&ds, QStringLiteral("ansi"));
        QCOMPARE(memo.toPlainText(), QStringLiteral("Узкий"));
        // An unknown field name raises nothing: the memo goes empty and can't be typed into.
        memo.setDataSource(&ds, QStringLiteral("nope"));
        QCOMPARE(memo.toPlainText(), QString());
        // The qualified call asks the base editor for its flag, whatever the memo class may
        // declare under the same name.
        QVERIFY(memo.QPlainTextEdit::isReadOnly());
    }

    void storeErrorIsShown()
    {
        // Created before anything can fail, so that the error message is recorded.
        ScriptedDialogs dialogs;
        ClientDataSet ds;
        fill(ds);
        TqvTntDBMemo memo;
        memo.setDataSource(&ds, QStringLiteral("num"));
        memo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&memo));
        memo.moveCursor(QTextCursor::End);
        // One key press gives one message without any post(), so the text goes to the field while
        // typing. "12x" is not an integer: the memo keeps what was typed and the field keeps 12.
        QTest::keyClicks(&memo, QStringLiteral("x"));
        QCOMPARE(dialogs.messages().size(), 1);
        QCOMPARE(dialogs.messages()[0].kind, MsgKind::Error);
        QCOMPARE(memo.toPlainText(), QStringLiteral("12x"));
        QCOMPARE(ds.value(QStringLiteral("num")).toInt(), 12);
    }

    void datasetGone()
    {
        // Allocated on the heap so that it can be destroyed while the memo still exists.
        auto *ds = new ClientDataSet;
        fill(*ds);
        TqvTntDBMemo memo;
        memo.setDataSource(ds, QStringLiteral("wide"));
        delete ds;
        // The memo must let go of its dataset pointer and clear its text, or later use would reach
        // a deleted object.
        QCOMPARE(memo.dataSet(), nullptr);
        QCOMPARE(memo.toPlainText(), QString());
    }
};

// Creates a QApplication, which the memo needs as a widget.
QTEST_MAIN(TestFieldWideText)
#include "tst_FieldWideText.moc"
