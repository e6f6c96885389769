// The report functions: status and page texts, totals, group switching, continuation offsets read
// from the registry, and the voucher template laid out with them.
#include "carnet/CommonCarnet.h"
#include "editing/CommonReport.h"
#include "globals/RegistryAccess.h"
#include "platform/ReportEngine.h"

#include "support/CapturingEventSink.h"
#include "support/TempProgramFolder.h"

#include <QLocale>
#include <QTest>

namespace {

// The numbering is deliberate: BHMemo2 is absent, so a walk over the BH memos meets a gap, and
// BHDMemo1 begins with the same letters as the BH group without belonging to it. DataMemo2 starts
// at left 7, the base for the displacement test. The page has no PageFooter1, which the last step
// of the cover test relies on.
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

// Writes just the listed values, so other values already under the key stay as they were. A failed
// QCOMPARE in here returns from the helper alone and the calling test goes on, although the
// failure is still recorded.
void writeOffsets(const QList<QPair<QString, int>> &values)
{
    TqvRegistry registry;
    // The true lets the key be created when it is absent, as it is in continuationOffsets; a
    // result of 0 means the key is open.
    QCOMPARE(registry.OpenKey(kPrinterOffsetsKey, true), 0u);
    for (const auto &v : values)
        registry.WriteInteger(v.first, v.second);
}


// A cover template with every object the cover's header and footer functions place.
QByteArray coverTemplate()
{
    QStringList header, footer;
    // Both bounds are included: a prefix with 1 and 3 gives three names.
    auto range = [](QStringList &list, const QString &prefix, int from, int to) {
        for (int i = from; i <= to; ++i)
            list << prefix + QString::number(i);
    };
    range(header, QStringLiteral("AHMemo"), 1, 2);
    header << QStringLiteral("aLine13") << QStringLiteral("KHLine1") << QStringLiteral("BHShape1")
           << QStringLiteral("DWMemo1") << QStringLiteral("DWMemo2") << QStringLiteral("CHMemo1");
    range(header, QStringLiteral("BHMemo"), 1, 12);
    range(header, QStringLiteral("BHLine"), 1, 5);
    range(header, QStringLiteral("BHDMemo"), 1, 2);
    range(header, QStringLiteral("XHLine"), 1, 11);
    // The XHLine numbers skip 12, so 13 cannot come from the range above and is added by itself.
    // XFMemo3 is skipped in the footer in the same way.
    header << QStringLiteral("XHLine13");
    range(header, QStringLiteral("XHMemo"), 1, 22);
    range(header, QStringLiteral("DHMemo"), 1, 3);
    footer << QStringLiteral("apLine13") << QStringLiteral("bpLine13") << QStringLiteral("cpLine13")
           << QStringLiteral("XFMemo1") << QStringLiteral("XFMemo2") << QStringLiteral("YFShape1") << QStringLiteral("AFMemo1");
    range(footer, QStringLiteral("XFLine"), 1, 11);
    range(footer, QStringLiteral("XFMemo"), 4, 9);
    range(footer, QStringLiteral("YFMemo"), 1, 3);
    range(footer, QStringLiteral("BFMemo"), 1, 6);
    range(footer, QStringLiteral("CFLine"), 1, 8);
    range(footer, QStringLiteral("DFMemo"), 1, 3);
    // The left position is the index modulo 20, so it runs from 0 to 19 and starts again within
    // each list. XHMemo3 has index 41 in the header list and gets left 1; BFMemo1 has index 27 in
    // the footer list and gets left 7. Adding a name earlier in a list shifts these numbers.
    auto objects = [](const QStringList &names) {
        QString xml;
        int i = 0;
        for (const QString &n : names)
            xml += QStringLiteral("<memo name=\"%1\" left=\"%2\" top=\"1\" width=\"8\" height=\"4\"/>\n").arg(n).arg(i++ % 20);
        return xml;
    };
    return (QStringLiteral("<report version=\"1\"><page name=\"Page1\"/><page name=\"Page2\">"
                           "<band name=\"PageHeader1\" kind=\"pageHeader\" height=\"30\">")
            + objects(header) + QStringLiteral("<line name=\"cLine13\" left=\"190\" top=\"0\" width=\"0\" height=\"202\"/>")
            + QStringLiteral("</band><band name=\"MasterData1\" kind=\"masterData\" height=\"6\"/>"
                             "<band name=\"PageFooter1\" kind=\"pageFooter\" height=\"30\">")
            + objects(footer) + QStringLiteral("</band></page></report>")).toUtf8();
}

} // namespace

// One object serves all the test functions, so session_ lives through the whole run and a choice
// changed in one test would still be set in the next.
class tst_CommonReport : public QObject
{
    Q_OBJECT

    TSession session_; // the print choices the report functions read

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
        // 262 is 0x106; its low byte is 6, so the text is that of status 6. The higher bytes must
        // not turn a known status into the unknown one.
        QTest::newRow("low byte") << 262 << "проект";
        QTest::newRow("zero") << 0 << "неизвестен";
    }
    void statusTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(GetTextStatus(code), text);
    }

    // Calls go through the name lookup that templates use, which ignores case. Arguments arrive as
    // a list of variants and the result comes back as one.
    void callByName()
    {
        platform::Report report;
        TPrintContext context;
        QCOMPARE(CallReportFunction(report, context, QStringLiteral("gettextstatus"), {7}).toString(), QStringLiteral("выдан"));
        QCOMPARE(CallReportFunction(report, context, QStringLiteral("GETSHOWPAGE"), {2}).toInt(), 1);
        QCOMPARE(CallReportFunction(report, context, QStringLiteral("ExtendedToStringNull"), {0.0}).toString(), QString());
        QVERIFY(!CallReportFunction(report, context, QStringLiteral("NoSuchFunction"), {1}).isValid());
        // An invalid result comes both from an unknown name and from a procedure that returns
        // nothing. The DataEnded check that follows is what proves this call was really carried
        // out.
        QVERIFY(!CallReportFunction(report, context, QStringLiteral("setdataend"), {1}).isValid());
        QVERIFY(context.DataEnded);
    }

    void pageKinds()
    {
        // Entry page - 1 belongs to the page. Odd pages give 2 and even pages give 3, except page
        // 2, which gives 1.
        const int expected[] = {2, 1, 2, 3, 2, 3};
        for (int page = 1; page <= 6; ++page)
            QCOMPARE(GetShowPage(page), expected[page - 1]);
    }

    void numberTexts()
    {
        // Printed sums carry the comma the editor and the register show, whatever the locale.
        for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::Russian)}) {
            QLocale::setDefault(locale);
            QCOMPARE(ExtendedToStringNull(0), QString());
            QCOMPARE(ExtendedToStringNull(2.5), QStringLiteral("2,5"));
            // One third is cut to twelve significant digits, so binary rounding noise does not
            // reach the paper.
            QCOMPARE(ExtendedToStringNull(1.0 / 3), QStringLiteral("0,333333333333"));
            QCOMPARE(ExtendedToStringNull(1234567), QStringLiteral("1234567")); // no group separators
        }
        // The default locale is global to the process, so it is put back before the later tests
        // run.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(Recode(QStringLiteral("Сто рублей").toUtf8()), QStringLiteral("Сто рублей"));
    }

    // DataMemo2, DataMemo3 and DataMemo4 feed totals 0, 1 and 2. Matching is by exact name, and
    // other memos leave these totals alone.
    void runningTotals()
    {
        CapturingEventSink events;
        TPrintContext context;
        // The line break at the end of a memo's text must not stop it from being read as 12.
        CurrentData(context, QStringLiteral("DataMemo3"), QStringLiteral("12\r\n"));
        // Empty text adds nothing and is no error, which the check for an empty event list
        // confirms further down.
        CurrentData(context, QStringLiteral("DataMemo2"), QString());
        CurrentData(context, QStringLiteral("DataMemo4"), QStringLiteral("1.5"));
        CurrentData(context, QStringLiteral("DataMemo4"), QStringLiteral("2,25")); // as a goods row prints it
        CurrentData(context, QStringLiteral("datamemo3"), QStringLiteral("7")); // names are case-sensitive
        CurrentData(context, QStringLiteral("DataMemo5"), QStringLiteral("7"));
        QCOMPARE(context.RunningTotals[0], 0.0);
        QCOMPARE(context.RunningTotals[1], 12.0);
        // 1.5 + 2.25: point and comma are both accepted as the decimal separator, and a second
        // value is added to the first instead of replacing it.
        QCOMPARE(context.RunningTotals[2], 3.75);
        QVERIFY(events.eventsWithId(0x40000103).isEmpty());
        // Text that is not a number leaves the total at 12 and logs one error; the exception does
        // not reach the caller, so a bad row does not end the report.
        CurrentData(context, QStringLiteral("DataMemo3"), QStringLiteral("много"));
        QCOMPARE(context.RunningTotals[1], 12.0);
        const auto errors = events.eventsWithId(0x40000103);
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors.first().strings.value(0).endsWith(QStringLiteral("CommonReport.CurrentData")));
    }

    void groupsStopAtTheFirstGap()
    {
        platform::Report report;
        report.loadFromXml(kGroupTemplate);
        platform::ReportBand &header = *report.findPage(QStringLiteral("Page2"))->findBand(QStringLiteral("PageHeader1"));
        // Numbers are tried upwards from 1 until one is missing, separately for each kind of
        // object. BHMemo2 is missing, which ends the memos after BHMemo1, yet BHLine1 is still
        // reached.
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
        // One offset is the difference of two values, and each read logs its own event, hence two
        // for a single call.
        const auto missing = events.eventsWithId(0x40000404);
        QCOMPARE(missing.size(), 2);
        QCOMPARE(missing.first().strings, QStringList{kPrinterOffsetsKey});
        QCOMPARE(int(missing.first().type), int(EVENTLOG_AUDIT_FAILURE));
        QCOMPARE(int(missing.first().category), 9);

        // The values are unequal and of mixed sign, so a swapped operand or a wrong name changes
        // the results below: 4 - 1 = 3, -3 - 2 = -5 and -3 - 5 = -8.
        writeOffsets({{"gYellow3", 4}, {"gYellowOut2", 1}, {"vYellow4", -3}, {"vYellowOut2", 2}, {"vYellowIn2", 5}});
        QCOMPARE(ContinuationOffset(2, false, true), 3);  // gYellow3 - gYellowOut2
        QCOMPARE(ContinuationOffset(2, true, false), -5); // vYellow4 - vYellowOut2
        QCOMPARE(ContinuationOffset(1, true, false), -8); // vYellow4 - vYellowIn2
        // No exception here, although a value missing from an existing key throws: for 9 the
        // function gives 0 instead of failing.
        QCOMPARE(ContinuationOffset(9, true, false), 0);
        // A value missing from an existing key is an error.
        QVERIFY_THROWS_EXCEPTION(std::exception, ContinuationOffset(5, false, true));
    }

    void pageDisplacement()
    {
        // Zeros have to be written out, because once the key exists an absent value throws instead
        // of reading as 0.
        writeOffsets({{"gGreen2", 0}, {"gGreen3", 0}, {"gGreen4", 0}});
        TPrintContext context;
        context.PrintDocType = 0;
        context.ReportScale = 1;
        platform::Report report;
        report.loadFromXml(kGroupTemplate);
        TReportParams saved;
        // Positions are saved before anything moves, since displacement is measured from them. The
        // context keeps a plain pointer to this local object, so it must outlive the calls that
        // use it.
        saved.SavePositions(*report.findPage(QStringLiteral("Page2")));
        context.SavedPositions = &saved;
        platform::ReportObject &memo = report.object(QStringLiteral("DataMemo2"));
        // Neither name is exactly MasterData1: one is another band, the other differs in case.
        // Both calls must leave the memo at 7.
        SetPageDisplacement(context, 2, QStringLiteral("MasterData2"));
        SetPageDisplacement(context, 2, QStringLiteral("masterdata1"));
        QCOMPARE(memo.left, 7.0);
        SetPageDisplacement(context, 2, QStringLiteral("MasterData1")); // a continuation face: 5 mm right
        QCOMPARE(memo.left, 12.0);
        // The move starts again from the saved 7, not from the current 12, so shifts do not add up
        // from page to page.
        SetPageDisplacement(context, 3, QStringLiteral("MasterData1")); // its back: back in place
        QCOMPARE(memo.left, 7.0);
    }

    void coverHeaderAndFooter()
    {
        writeOffsets({{"gGreen2", 0}, {"gGreen3", 0}, {"gGreen4", 0}, {"vGreen2", 0}, {"vGreen3", 0}, {"vGreen4", 0}});
        TPrintContext context;
        context.ReportScale = 1;
        platform::Report report;
        report.loadFromXml(coverTemplate());
        TReportParams saved;
        saved.SavePositions(*report.findPage(QStringLiteral("Page2")));
        context.SavedPositions = &saved;
        platform::ReportPage &back = *report.findPage(QStringLiteral("Page2"));
        platform::ReportBand &ph = *back.findBand(QStringLiteral("PageHeader1"));
        platform::ReportBand &pf = *back.findBand(QStringLiteral("PageFooter1"));
        // Read before the first header call, because those calls move the objects. By the
        // template's numbering it is 1, so the continuation face should show 6.
        const double templateLeft = report.object(QStringLiteral("XHMemo3")).left;

        // Back page on the blank: only the data of the header stays.
        context.PrintOnForm = true;
        SetCarnetHeader(report, context, 1);
        // For page 1 the condition goes one way: an object still visible must be data, but a data
        // object may be hidden. For page 2 below, visibility must match the names exactly.
        for (const auto &o : ph.objects)
            QVERIFY(!o->visible || o->name.startsWith(QLatin1String("BHD")) || o->name.startsWith(QLatin1String("DHM")));
        // On the blank the header band shrinks from the template's 30 to 18. The page's
        // engineHeight follows from it, so it has to be worked out after the band heights are set.
        QCOMPARE(ph.height, 4 + 4 + 4 + 6.0);
        QCOMPARE(back.engineHeight, 193 + ph.height + pf.height);
        SetCarnetHeader(report, context, 2);
        for (const auto &o : ph.objects)
            QCOMPARE(o->visible, o->name.startsWith(QLatin1String("BHD")) || o->name.startsWith(QLatin1String("DHM")));
        context.PrintOnForm = false;

        // A continuation face moves 5 mm right even with all offsets 0; its back does not.
        for (double &t : context.RunningTotals)
            t = 0;
        // With the other totals at 0, the 4 can reach DHMemo1 and DFMemo1 from this total alone.
        context.RunningTotals[0] = 4;
        SetCarnetHeader(report, context, 2);
        QCOMPARE(report.object(QStringLiteral("XHMemo3")).left, templateLeft + 5);
        QVERIFY(report.object(QStringLiteral("BHMemo1")).visible && !report.object(QStringLiteral("AHMemo1")).visible);
        QCOMPARE(report.object(QStringLiteral("DHMemo1")).text, QStringLiteral("4"));
        SetCarnetHeader(report, context, 3);
        QCOMPARE(report.object(QStringLiteral("XHMemo3")).left, templateLeft);
        // The back swaps BHMemo1 for CHMemo1 but keeps BHMemo8, so the BH group is not simply
        // switched off as a whole.
        QVERIFY(report.object(QStringLiteral("CHMemo1")).visible && !report.object(QStringLiteral("BHMemo1")).visible);
        QVERIFY(report.object(QStringLiteral("BHMemo8")).visible);

        // Footer: the stamp centred on the right edge of BFMemo1; no sums after the end of the data.
        SetCarnetFooter(report, context, 2);
        const platform::ReportObject &bf = report.object(QStringLiteral("BFMemo1"));
        const platform::ReportObject &stamp = report.object(QStringLiteral("YFShape1"));
        // Both sides are read after the call, so the check holds whether or not the footer was
        // displaced. Unshifted, BFMemo1 ends at 7 + 8 = 15, and a stamp 8 wide would start at 11.
        QCOMPARE(stamp.left + stamp.width / 2, bf.left + bf.width);
        QCOMPARE(report.object(QStringLiteral("DFMemo1")).text, QStringLiteral("4"));
        context.DataEnded = false;
        // The end of the data blanks the footer sum but does not clear the total: the page 2
        // header set afterwards still prints 4.
        SetDataEnd(context, 2);
        SetCarnetFooter(report, context, 3);
        QCOMPARE(report.object(QStringLiteral("DFMemo1")).text, QString());
        SetCarnetHeader(report, context, 2);
        QCOMPARE(report.object(QStringLiteral("DHMemo1")).text, QStringLiteral("4"));
        // The saved positions describe the template that is about to be replaced, so the context
        // must let go of them before the reload.
        context.SavedPositions = nullptr;

        // A footer object that is missing is logged, not raised.
        CapturingEventSink events;
        // This template has none of the footer's objects, yet a single error is expected: the
        // first missing object ends the function. The event sink is created just above, so earlier
        // events do not count.
        report.loadFromXml(kGroupTemplate);
        SetCarnetFooter(report, context, 1);
        QCOMPARE(events.eventsWithId(0x40000103).size(), 1);
    }
};

// Runs with a core application and no GUI, so the functions tested here must not need widgets.
QTEST_GUILESS_MAIN(tst_CommonReport)
#include "tst_CommonReport.moc"
