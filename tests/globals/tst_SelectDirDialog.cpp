/*
 * Tests the folder dialog without showing one, by installing a provider that answers from a queue
 * and records the caption and start folder it was given. Each test gets a fresh provider before it
 * runs and has it removed afterwards, so neither answers nor records leak from one test to the
 * next. The tests queue an answer, execute the dialog and then compare both the dialog's result
 * and the provider's records. A separate table checks how the option set turns into browse flag
 * bits.
 */
#include "globals/SelectDirDialog.h"

#include "platform/Dialogs.h"

#include <QDialog>
#include <QStringList>
#include <QTest>

namespace {

// Answers folder questions from a queue and remembers what was asked.
class FolderProvider : public platform::DialogProvider
{
public:
    QStringList answers;
    QStringList captions;
    QStringList starts;

    int message(platform::MsgKind, const QString &, const QString &, int) override { return platform::mbOK; }
    QString selectFolder(const QString &caption, const QString &startFolder) override
    {
        captions.append(caption);
        starts.append(startFolder);
        // Answers are used up from the front. An empty queue yields an empty path, which is how a
        // test plays a cancelled dialog.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    int exec(QDialog *) override { return QDialog::Rejected; }
};

} // namespace

class TestSelectDirDialog : public QObject
{
    Q_OBJECT
private:
    // Not owned: the platform layer holds the provider, and this pointer is valid only between
    // init and cleanup.
    FolderProvider *provider = nullptr;

private slots:
    void init()
    {
        auto p = std::make_unique<FolderProvider>();
        // The raw pointer has to be taken before the move, which leaves p null.
        provider = p.get();
        platform::setDialogProvider(std::move(p));
    }
    void cleanup()
    {
        platform::setDialogProvider(nullptr);
        provider = nullptr;
    }

    void browseFlags_data()
    {
        QTest::addColumn<int>("set");
        QTest::addColumn<uint>("flags");
        QTest::newRow("none") << 0 << 0x0000u;
        QTest::newRow("file-system folders") << int(TulFlag::sRETURNONLYFSDIRS) << 0x0001u;
        QTest::newRow("below domain") << int(TulFlag::sDONTGOBELOWDOMAIN) << 0x0002u;
        QTest::newRow("status text") << int(TulFlag::sSTATUSTEXT) << 0x0004u;
        QTest::newRow("ancestors") << int(TulFlag::sRETURNFSANCESTORS) << 0x0008u;
        QTest::newRow("computer") << int(TulFlag::sBROWSEFORCOMPUTER) << 0x1000u;
        QTest::newRow("printer") << int(TulFlag::sBROWSEFORPRINTER) << 0x2000u;
        QTest::newRow("files") << int(TulFlag::sBROWSEINCLUDEFILES) << 0x4000u;
        // The main window's set.
        QTest::newRow("main window")
            << int(TulFlag::sRETURNONLYFSDIRS) + int(TulFlag::sSTATUSTEXT) + int(TulFlag::sRETURNFSANCESTORS)
                   + int(TulFlag::sBROWSEFORCOMPUTER)
            << 0x100Du;
        // The seven set members are packed as 0x7F, but their flags have a gap: the first four
        // give 0x000F and the last three 0x7000, together 0x700F.
        QTest::newRow("all") << 0x7F << 0x700Fu;
    }
    void browseFlags()
    {
        QFETCH(int, set);
        QFETCH(uint, flags);
        const TulFlags value = TulFlags::fromInt(set);
        QCOMPARE(TSelectDirDialog::BrowseFlags(value), flags);
        TSelectDirDialog dialog;
        dialog.setUlFlags(value);
        QCOMPARE(dialog.ulFlags(), value);
    }

    void chosenFolderAndCancel()
    {
        TSelectDirDialog dialog;
        dialog.setCaption(QStringLiteral("Выберите папку для сохранения архива"));
        QCOMPARE(dialog.Caption(), QStringLiteral("Выберите папку для сохранения архива"));
        QVERIFY(dialog.Directory().isEmpty());

        // One answer is queued for two calls of Execute, so the second call finds the queue empty
        // and counts as cancelled.
        provider->answers << QStringLiteral("/srv/архив");
        QVERIFY(dialog.Execute(QStringLiteral("/srv")));
        QCOMPARE(dialog.Directory(), QStringLiteral("/srv/архив"));
        QCOMPARE(provider->captions, QStringList{QStringLiteral("Выберите папку для сохранения архива")});
        QCOMPARE(provider->starts, QStringList{QStringLiteral("/srv")});

        // Cancelling forgets the earlier choice.
        QVERIFY(!dialog.Execute());
        QVERIFY(dialog.Directory().isEmpty());
        // Without an argument the start folder is empty; the folder chosen before is not carried
        // over.
        QCOMPARE(provider->starts.last(), QString());
    }

    // The path comes back as chosen: nothing is replaced by "?", the caller decides.
    void folderOutsideCodePageKeptAsChosen()
    {
        TSelectDirDialog dialog;
        const QString path = QStringLiteral("/home/u/Ἀρχεῖα");
        provider->answers << path;
        QVERIFY(dialog.Execute());
        QCOMPARE(dialog.Directory(), path);
    }
};

QTEST_GUILESS_MAIN(TestSelectDirDialog)
#include "tst_SelectDirDialog.moc"
