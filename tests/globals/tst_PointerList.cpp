/*
 * Checks the small list classes: TZrCollect, which holds bare pointers, an owning list built on
 * TqvObjectCollect, a list of integers and a list of strings. Much of it concerns limits and
 * ownership: which calls throw on a bad index, which return an empty result, and when and in what
 * order owned objects are deleted. Deletions are observed through Tracked, whose destructor writes
 * its id into a list kept by the test.
 */
#include "globals/IntegerList.h"
#include "globals/ObjectList.h"
#include "globals/PointerList.h"
#include "globals/WideStringList.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"

#include <QTest>

namespace {

// Counts its own destructions and records their order.
struct Tracked
{
    // The freed list is borrowed and must outlive the object, because the destructor writes to it.
    explicit Tracked(int id, QList<int> *freed) : id(id), freed(freed) {}
    ~Tracked() { freed->append(id); }
    int id;
    QList<int> *freed;
};

// An owning list with a field of its own, as the editor's goods panels are.
class TrackedList : public TqvObjectCollect<Tracked>
{
public:
    int current = 0;
};

} // namespace

class TestPointerList : public QObject
{
    Q_OBJECT
private slots:
    void firstThatAndGetNumAtPoint()
    {
        // The items are addresses of local variables, so the test relies on this list not deleting
        // them.
        TZrCollect list;
        int a = 1, b = 2, c = 3;
        list.Add(&a);
        list.Add(&b);
        list.Add(&c);
        list.Add(&b);
        int wanted = 2;
        // FirstThat hands the caller's pointer over as the first argument and the stored item as
        // the second.
        auto equal = [](void *param, void *item) { return *static_cast<int *>(item) == *static_cast<int *>(param); };
        QCOMPARE(list.FirstThat(&wanted, equal), static_cast<void *>(&b));
        wanted = 9;
        QCOMPARE(list.FirstThat(&wanted, equal), nullptr);
        QCOMPARE(list.GetNumAtPoint(&b), 1); // held twice: the first slot
        QCOMPARE(list.GetNumAtPoint(&wanted), -1);
        // A search without a match is not an error and leaves the text empty.
        QVERIFY(list.ErrorText().isEmpty());
    }

    void firstThatKeepsItsError()
    {
        TZrCollect list;
        int a = 1;
        list.Add(&a);
        // An exception from the callback does not get out of FirstThat. It becomes a null result
        // and an error text, so null alone does not tell "not found" from "failed".
        QCOMPARE(list.FirstThat(nullptr, [](void *, void *) -> bool { throw std::runtime_error("boom"); }), nullptr);
        QCOMPARE(list.ErrorText(), QByteArray("error in TZrCollect.FirstThat"));
        // A later successful call does not clear it.
        QCOMPARE(list.FirstThat(nullptr, [](void *, void *) { return true; }), static_cast<void *>(&a));
        QCOMPARE(list.ErrorText(), QByteArray("error in TZrCollect.FirstThat"));
    }

    void indexOutOfRangeRaises()
    {
        TZrCollect list;
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, list.Items(0));
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, list.Delete(-1));
        // Insert accepts positions from 0 to Count(): on the empty list 1 is too far, while 0
        // works. A null pointer counts as an item.
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, list.Insert(1, nullptr));
        list.Insert(0, nullptr);
        QCOMPARE(list.Count(), 1);
    }

    void objectListFreesWhatItOwns()
    {
        // Declared outside the block so that it is still there when the list's destructor frees
        // its last item.
        QList<int> freed;
        {
            TrackedList list;
            list.Add(new Tracked(0, &freed));
            list.Add(nullptr);
            list.Add(new Tracked(2, &freed));
            list.Add(new Tracked(3, &freed));

            list.FreeAt(1); // a null slot is only removed
            QCOMPARE(list.Count(), 3);
            QVERIFY(freed.isEmpty());

            list.FreeAt(0);
            QCOMPARE(freed, QList<int>{0});
            QCOMPARE(list.At(0)->id, 2); // the items behind moved down

            list.FreeAll(); // from the last to the first
            // After FreeAt(0) the list held 2 and 3, so freeing from the back adds 3, then 2.
            QCOMPARE(freed, (QList<int>{0, 3, 2}));
            QCOMPARE(list.Count(), 0);
            list.FreeAll(); // empty: nothing happens
            list.Add(new Tracked(4, &freed));
            // In the owning list Clear() deletes the objects too and does not just forget them.
            list.Clear();
            QCOMPARE(freed.last(), 4);
            list.Add(new Tracked(5, &freed));
        }
        QCOMPARE(freed.last(), 5); // the destructor frees the rest
        // Five objects were created, with ids 0, 2, 3, 4 and 5; a size of five shows that none was
        // freed twice.
        QCOMPARE(freed.size(), 5);
    }

    void numericList()
    {
        TqvListNumeric list;
        QCOMPARE(list.IndexOf(5), -1);
        QCOMPARE(list.Add(5), 0);
        QCOMPARE(list.Add(7), 1);
        QCOMPARE(list.Add(-3), 2);
        QCOMPARE(list.Add(7), 3);
        QCOMPARE(list.IndexOf(7), 1);
        QCOMPARE(list.IndexOf(-3), 2); // negative values are found like any other
        QCOMPARE(list.IndexOf(8), -1);
        list.Delete(1);
        // The list was 5, 7, -3, 7. Without the first 7 the other one moves from index 3 to 2.
        QCOMPARE(list.IndexOf(7), 2);
        QCOMPARE(list.Value(0), 5);
        QVERIFY_THROWS_EXCEPTION(platform::ERangeError, list.Value(3));
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.IndexOf(5), -1);
    }

    void wideStrings()
    {
        TzrWideStrings list;
        QCOMPARE(list.GetText(), QString());
        QCOMPARE(list.Add(QStringLiteral("a")), 0);
        QCOMPARE(list.GetText(), QStringLiteral("a"));
        QCOMPARE(list.Add(QStringLiteral("b")), 1);
        QCOMPARE(list.Add(QString()), 2);
        // Line breaks stand between the strings, not after each: the last CRLF is there because an
        // empty third string follows it.
        QCOMPARE(list.GetText(), QStringLiteral("a\r\nb\r\n"));
        QCOMPARE(list.Count(), 3);
        QCOMPARE(list.Get(1), QStringLiteral("b"));
        // Unlike Items() and Value() of the other lists, a bad index gives an empty string and no
        // exception.
        QCOMPARE(list.Get(-1), QString());
        QCOMPARE(list.Get(3), QString());
        list.Clear();
        QCOMPARE(list.Count(), 0);
        QCOMPARE(list.Get(0), QString());
    }
};

QTEST_GUILESS_MAIN(TestPointerList)
#include "tst_PointerList.moc"
