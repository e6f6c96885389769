// The report functions: status and page texts, totals, group switching, continuation offsets read
// from the registry, and the voucher template laid out with them.
#include "carnet/CommonCarnet.h"
#include "editing/CommonReport.h"
#include "globals/qvRegistry.h"
#include "platform/ReportEngine.h"

#include "support/CapturingEventSink.h"
#include "support/TempProgramFolder.h"

#include <QLocale>
#include <QTest>

namespace {

const QByteArray kGroupTemplate = R"(<report version="1"><page name="Page2">
<band name="PageHeader1" kind="pageHeader" height="10">
<memo name="BHMemo1" left="0" top="0" width="10" height="5"/>
<memo name="BHMemo3" left="0" top="0" width="10" height="5"/>
<memo name="BHLine1" left="0" top="0" width="10" height="5"/>
<memo name="BHDMemo1" left="3" top="4" width="10" height="5"/>
</band>
<band name="MasterData1" kind="masterData" height="5">
<memo name="DataMemo2" left="7" top="1" width="10" height="5"/>
</band></page></report>)";

void writeOffsets(const QList<QPair<QString, int>> &values)
{
    TqvRegistry registry;
    QCOMPARE(registry.OpenKey(kPrinterOffsetsKey, true), 0u);
    for (const auto &v : values)
        registry.WriteInteger(v.first, v.second);
}

} // namespace

class tst_CommonReport : public QObject
{
    Q_OBJECT

private slots:
    void statusTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("project") << 6 << "проект";
        QTest::newRow("issued") << 7 << "выдан";
        QTest::newRow("overdue") << 8 << "просрочен";
        QTest::newRow("returned") << 9 << "возвращен";
        QTest::newRow("spoilt") << 10 << "испорчен";
        QTest::newRow("unknown") << 11 << "неизвестен";
        QTest::newRow("low byte") << 262 << "проект";
        QTest::newRow("zero") << 0 << "неизвестен";
    }
    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(GetTextStatus(code), text);
    }

    void pageKinds()
    {
        const int expected[] = {2, 1, 2, 3, 2, 3};
        for (int page = 1; page <= 6; ++page)
            QCOMPARE(GetShowPage(page), expected[page - 1]);
    }

    void numberTexts()
    {
        QCOMPARE(ExtendedToStringNull(0), QString());
        const QString point = QLocale().decimalPoint();
        QCOMPARE(ExtendedToStringNull(2.5), QStringLiteral("2") + point + QStringLiteral("5"));
        QCOMPARE(ExtendedToStringNull(1.0 / 3), QStringLiteral("0") + point + QStringLiteral("333333333333"));
        QCOMPARE(ExtendedToStringNull(1234567), QStringLiteral("1234567")); // no group separators
        QCOMPARE(Recode(QStringLiteral("Сто рублей").toUtf8()), QStringLiteral("Сто рублей"));
    }

    void runningTotals()
    {
        CapturingEventSink events;
        for (double &t : RunningTotals)
            t = 0;
        CurrentData(QStringLiteral("DataMemo3"), QStringLiteral("12\r\n"));
        CurrentData(QStringLiteral("DataMemo2"), QString());
        CurrentData(QStringLiteral("DataMemo4"), QStringLiteral("1.5"));
        CurrentData(QStringLiteral("datamemo3"), QStringLiteral("7")); // names are case-sensitive
        CurrentData(QStringLiteral("DataMemo5"), QStringLiteral("7"));
        QCOMPARE(RunningTotals[0], 0.0);
        QCOMPARE(RunningTotals[1], 12.0);
        QCOMPARE(RunningTotals[2], 1.5);
        QVERIFY(events.eventsWithId(0x40000103).isEmpty());
        CurrentData(QStringLiteral("DataMemo3"), QStringLiteral("много"));
        QCOMPARE(RunningTotals[1], 12.0);
        const auto errors = events.eventsWithId(0x40000103);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().strings.value(0).endsWith(QStringLiteral("CommonReport.CurrentData")));
    }

    void groupsStopAtTheFirstGap()
    {
        platform::Report report;
        report.loadFromXml(kGroupTemplate);
        platform::ReportBand &header = *report.findPage(QStringLiteral("Page2"))->findBand(QStringLiteral("PageHeader1"));
        HideGroup(header, QStringLiteral("BH"));
        QVERIFY(!report.object(QStringLiteral("BHMemo1")).visible);
        QVERIFY(report.object(QStringLiteral("BHMemo3")).visible);   // after the gap
        QVERIFY(!report.object(QStringLiteral("BHLine1")).visible);
        QVERIFY(report.object(QStringLiteral("BHDMemo1")).visible);  // group "BHD", not "BH"
        ShowGroup(header, QStringLiteral("BH"));
        QVERIFY(report.object(QStringLiteral("BHMemo1")).visible);
    }

    void continuationOffsets()
    {
        CapturingEventSink events;
        TempProgramFolder folder; // a temporary home: no key yet
        // No key at all: every value reads 0 and the event names the key.
        QCOMPARE(ContinuationOffset(2, false, true), 0);
        const auto missing = events.eventsWithId(0x40000404);
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing.first().strings, QStringList{kPrinterOffsetsKey});
        QCOMPARE(int(missing.first().type), int(EVENTLOG_AUDIT_FAILURE));
        QCOMPARE(int(missing.first().category), 9);

        writeOffsets({{"gYellow3", 4}, {"gYellowOut2", 1}, {"vYellow4", -3}, {"vYellowOut2", 2}, {"vYellowIn2", 5}});
        QCOMPARE(ContinuationOffset(2, false, true), 3);  // gYellow3 - gYellowOut2
        QCOMPARE(ContinuationOffset(2, true, false), -5); // vYellow4 - vYellowOut2
        QCOMPARE(ContinuationOffset(1, true, false), -8); // vYellow4 - vYellowIn2
        QCOMPARE(ContinuationOffset(9, true, false), 0);
        // A value missing from an existing key is an error.
        QVERIFY_THROWS_EXCEPTION(std::exception, ContinuationOffset(5, false, true));
    }

    void pageDisplacement()
    {
        writeOffsets({{"gGreen2", 0}, {"gGreen3", 0}, {"gGreen4", 0}});
        PrintDocType = 0;
        ReportScale = 1;
        platform::Report report;
        report.loadFromXml(kGroupTemplate);
        TReportParams saved;
        saved.SavePositions(*report.findPage(QStringLiteral("Page2")));
        SavedPositions = &saved;
        platform::ReportObject &memo = report.object(QStringLiteral("DataMemo2"));
        SetPageDisplacement(2, QStringLiteral("MasterData2"));
        SetPageDisplacement(2, QStringLiteral("masterdata1"));
        QCOMPARE(memo.left, 7.0);
        SetPageDisplacement(2, QStringLiteral("MasterData1")); // a continuation face: 5 mm right
        QCOMPARE(memo.left, 12.0);
        SetPageDisplacement(3, QStringLiteral("MasterData1")); // its back: back in place
        QCOMPARE(memo.left, 7.0);
        SavedPositions = nullptr;
    }
};

QTEST_GUILESS_MAIN(tst_CommonReport)
#include "tst_CommonReport.moc"
