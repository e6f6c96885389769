// The current session: a new one takes over with the initial run state and gives the run back to
// the one before it when it ends; the main window keeps the session it was opened for.
#include "carnet/MainForm.h"
#include "carnet/Session.h"

#include <QTest>

#include <optional>

class TestSession : public QObject
{
    Q_OBJECT
private slots:
    void innerSessionStartsFreshAndGivesTheRunBack()
    {
        TSession outer;
        outer.User.id = 1;
        outer.SetIdentity(TWorkstationIdentity{QStringLiteral("123")});
        QCOMPARE(&Session(), &outer);
        {
            std::optional<TSession> inner{std::in_place};
            QCOMPARE(&Session(), &*inner);
            QCOMPARE(CurrentUser().id, -1);
            QCOMPARE(Workstation().xoqn, QStringLiteral("unknown"));
            CurrentUser().id = 7;
            // A fresh one per case replaces the inner one, not the outer.
            inner.reset();
            inner.emplace();
            QCOMPARE(&Session(), &*inner);
            QCOMPARE(CurrentUser().id, -1);
        }
        QCOMPARE(&Session(), &outer);
        QCOMPARE(CurrentUser().id, 1);
        QCOMPARE(Workstation().xoqn, QStringLiteral("123"));
    }

    void mainWindowKeepsItsSession()
    {
        TSession program;
        TfMain given(program);
        TfMain current;
        TSession later;
        QCOMPARE(&given.session(), &program);
        QCOMPARE(&current.session(), &program);
        QCOMPARE(&Session(), &later);
    }
};

QTEST_MAIN(TestSession)
#include "tst_Session.moc"
