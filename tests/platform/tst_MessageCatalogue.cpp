/*
 * Checks how message texts are looked up by numeric id in an XML catalogue, through lookupMessage,
 * which is given a path each time, and cachedMessage, which keeps what it read between calls.
 * Catalogues are written into a temporary program folder, read back and compared; a lookup that
 * finds nothing usable has to give an empty string, not an error. The slots ending in _data supply
 * rows to the slot of the same name. The last test reads the catalogue from the source tree
 * instead, so it needs PELMARO_SOURCE_DIR in the environment.
 */
#include "platform/MessageCatalogue.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Returns the path so that a call can feed straight into a lookup, or an empty string if the file
// can't be opened. WriteOnly truncates, so writing to the same path again replaces the old
// content. The QFile closes as the function ends, which flushes the bytes before the caller reads
// them.
QString writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(content);
    return path;
}

// One entry for each case in lookup_data, so the two must be changed together. The XML declaration
// has to be the very first characters, which is why the text starts right after the opening
// bracket.
const QByteArray kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<messages>
  <message id="0x40007101">Пельмаро</message>
  <message id="0X40000201">Программа запущена</message>
  <message id="1073742851">Десятичный номер</message>
  <message id="0x40007500">Первый</message>
  <message id="0x40007500">Второй</message>
  <message id="oops">Без номера</message>
  <note id="0x40000207">Не сообщение</note>
  <message id="0x40000207"/>
  <message id="0x40000812">Строка 1&#13;&#10;Строка 2</message>
</messages>
)";

} // namespace

class TestMessageCatalogue : public QObject
{
    Q_OBJECT
private slots:
    void lookup_data()
    {
        QTest::addColumn<quint32>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("title") << quint32(0x40007101) << QStringLiteral("Пельмаро");
        QTest::newRow("upper-case hex prefix") << quint32(0x40000201) << QStringLiteral("Программа запущена");
        // The catalogue writes this id in decimal: 1073742851 is 0x40000000 (1073741824) plus
        // 0x403 (1027).
        QTest::newRow("decimal id") << quint32(0x40000403) << QStringLiteral("Десятичный номер");
        QTest::newRow("first of duplicates") << quint32(0x40007500) << QStringLiteral("Первый");
        // The note with this id stands before the message and has text, so a lookup that ignored
        // element names would return that text.
        QTest::newRow("empty message, other element ignored") << quint32(0x40000207) << QString();
        // The catalogue spells these line ends as character references, because an XML parser
        // turns a literal CR LF into a single LF.
        QTest::newRow("line ends kept") << quint32(0x40000812) << QStringLiteral("Строка 1\r\nСтрока 2");
        QTest::newRow("missing id") << quint32(0x40009999) << QString();
    }
    void lookup()
    {
        QFETCH(quint32, id);
        QFETCH(QString, expected);
        TempProgramFolder folder;
        const QString path = writeFile(folder.data() + QStringLiteral("/cat.xml"), kCatalogue);
        QCOMPARE(platform::lookupMessage(path, id), expected);
    }

    void unusableFileGivesEmpty_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The wanted message is complete before the damage, so returning at the first match would
        // fail here: the rest of the file has to be parsed too.
        QTest::newRow("damaged after the message")
            << QByteArray("<messages><message id=\"0x40007101\">Пельмаро</message><message></messages>");
        QTest::newRow("other root") << QByteArray("<texts><message id=\"0x40007101\">Пельмаро</message></texts>");
        QTest::newRow("empty file") << QByteArray();
        // The length is given because the data contains a zero byte; without it the array would
        // stop after three bytes.
        QTest::newRow("not xml") << QByteArray("MZ\x90\x00\x03", 5);
    }
    void unusableFileGivesEmpty()
    {
        QFETCH(QByteArray, content);
        TempProgramFolder folder;
        const QString path = writeFile(folder.data() + QStringLiteral("/cat.xml"), content);
        QCOMPARE(platform::lookupMessage(path, 0x40007101), QString());
    }

    void missingFileGivesEmpty()
    {
        TempProgramFolder folder;
        QCOMPARE(platform::lookupMessage(folder.data() + QStringLiteral("/none.xml"), 0x40007101), QString());
        QCOMPARE(platform::lookupMessage(folder.data(), 0x40007101), QString()); // a folder
        QCOMPARE(platform::lookupMessage(QString(), 0x40007101), QString());
    }

    // The event writer's lookup reads a catalogue once: a file changed behind it is not read
    // again, another path is.
    void cachedLookupReadsOnce()
    {
        TempProgramFolder folder;
        const QString path = writeFile(folder.data() + QStringLiteral("/cat.xml"), kCatalogue);
        QCOMPARE(platform::cachedMessage(path, 0x40007101), QStringLiteral("Пельмаро"));
        QCOMPARE(platform::cachedMessage(path, 0x40007500), QStringLiteral("Первый"));
        // The file now has a different text for the same id. The next lookup must still give the
        // old one, which shows that it came from memory.
        writeFile(path, "<messages><message id=\"0x40007101\">Другое</message></messages>");
        QCOMPARE(platform::cachedMessage(path, 0x40007101), QStringLiteral("Пельмаро"));
        // Asking for another path displaces the remembered catalogue, even though this one is
        // broken and yields nothing. Going back to the first path therefore reads the file again
        // and finds the text written in between.
        const QString other = writeFile(folder.data() + QStringLiteral("/other.xml"), "<messages><broken>");
        QCOMPARE(platform::cachedMessage(other, 0x40007101), QString());
        QCOMPARE(platform::cachedMessage(path, 0x40007101), QStringLiteral("Другое"));
    }

    void pathIsInDataFolder()
    {
        TempProgramFolder folder;
        QCOMPARE(platform::messageCataloguePath(), folder.data() + QStringLiteral("/XoqRussiaMessages.xml"));
    }

    // The installed catalogue names the application and has a text for every event id written.
    void installedCatalogueCoversEventIds()
    {
        // If the variable is unset the path begins at /data, and the comparison below stops the
        // test before the loop.
        const QString path = qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/XoqRussiaMessages.xml");
        QCOMPARE(platform::lookupMessage(path, 0x40007101), QStringLiteral("Pelmaro"));
        const quint32 ids[] = {0x40000101, 0x40000103, 0x40000201, 0x40000207, 0x40000404, 0x40000653,
                               0x40000700, 0x40000812, 0x40006500, 0x40006501, 0x40006502, 0x40007200,
                               0x40007201, 0x40007202, 0x40007203, 0x40007204, 0x40007212, 0x40007213,
                               0x40007300, 0x40007301, 0x40007302, 0x40007303, 0x40007350, 0x40007351,
                               0x40007352, 0x40007400, 0x40007500};
        // One Cyrillic letter is enough, so an id with no text, or with Latin text only, fails.
        const QRegularExpression cyrillic(QStringLiteral("[А-Яа-я]"));
        for (quint32 id : ids) {
            const QString text = platform::lookupMessage(path, id);
            // The failure message is the id in hex, the form used in the list above.
            QVERIFY2(text.contains(cyrillic), qPrintable(QString::number(id, 16)));
        }
    }
};

QTEST_GUILESS_MAIN(TestMessageCatalogue)
#include "tst_MessageCatalogue.moc"
