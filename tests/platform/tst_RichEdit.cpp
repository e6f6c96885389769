// The rich-text edit keeps what the user sees: text typed under a form whose font is set in pixels,
// and text picked from a dictionary (saved by an edit of another window, or kept from earlier in
// another family), is stored in the edit's family at the size chosen, read back so, and printed so.
#include "platform/RichEdit.h"
#include "platform/RtfReader.h"

#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {

struct Run
{
    QString family;
    qreal size;
    bool operator==(const Run &) const = default;
};

// The family and point size of every run of text, the document's default where a run sets none.
QList<Run> runsOf(const QTextDocument &document)
{
    QList<Run> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            const QString family = f.fontFamilies().toStringList().value(0, document.defaultFont().family());
            runs.append({family, f.fontPointSize() > 0 ? f.fontPointSize() : document.defaultFont().pointSizeF()});
        }
    return runs;
}

// The form of the editor: its font in pixels, as the main window sets it.
QWidget *pixelFontForm()
{
    auto *form = new QWidget;
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    form->setFont(font);
    return form;
}

} // namespace

class tst_RichEdit : public QObject
{
    Q_OBJECT

private slots:
    void storedAndPrintedAsShown_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("chosenSize");
        QTest::newRow("typed at 9") << "typed" << 9;
        QTest::newRow("typed at 11") << "typed" << 11;
        QTest::newRow("picked from a dictionary window") << "dictionary" << 9;
        QTest::newRow("picked, kept earlier in another family") << "old" << 9;
        QTest::newRow("plain text from an old database") << "plain" << 9;
    }

    void storedAndPrintedAsShown()
    {
        QFETCH(QString, source);
        QFETCH(int, chosenSize);
        std::unique_ptr<QWidget> form(pixelFontForm());
        auto *edit = new platform::RichEdit(form.get());
        form->show();
        if (source == QLatin1String("typed")) {
            edit->setFocus();
            if (chosenSize != 9) {
                QTextCharFormat size;
                size.setFontPointSize(chosenSize);
                edit->mergeCurrentCharFormat(size);
            }
            QTest::keyClicks(edit, QStringLiteral("Lathe 2"));
        } else if (source == QLatin1String("dictionary")) {
            // A dictionary window is a window of its own: it does not take the form's font.
            platform::RichEdit dictionary;
            dictionary.show();
            dictionary.setFocus();
            QTest::keyClicks(&dictionary, QStringLiteral("Lathe 2"));
            edit->loadFrom(dictionary.saveRtf());
        } else if (source == QLatin1String("old")) {
            edit->loadFrom("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fnil Sans Serif;}}\\f0\\fs18 Old\\par}");
        } else {
            edit->loadFrom("Old");
        }
        const QList<Run> shown = runsOf(*edit->document());
        QVERIFY(!shown.isEmpty());
        const QList<Run> expected(shown.size(), Run{platform::richTextFamily(), qreal(chosenSize)});
        QCOMPARE(shown, expected);

        // Stored, shown again in the editor and printed: the same family and size.
        const QByteArray stored = edit->saveRtf();
        QVERIFY2(stored.contains("\\fs" + QByteArray::number(chosenSize * 2)), stored.constData());
        platform::RichEdit again(form.get());
        again.loadFrom(stored);
        QCOMPARE(runsOf(*again.document()), runsOf(*edit->document()));
        QTextDocument printed;
        printed.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 8)); // a template's own font
        platform::rtfToDocument(stored, printed);
        const QList<Run> onPaper = runsOf(printed);
        QCOMPARE(onPaper, QList<Run>(onPaper.size(), Run{platform::richTextFamily(), qreal(chosenSize)}));
    }
};

QTEST_MAIN(tst_RichEdit)
#include "tst_RichEdit.moc"
