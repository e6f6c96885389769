#pragma once
// A main window over a fixture's data module, for the tests of the main window and the register.
// The fixture is declared first, so the window (and the register in it) goes before the data
// module does.
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/ListForm.h"
#include "carnet/MainForm.h"

#include "support/CarnetFixture.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTest>

#include <memory>

class ShellTestEnv
{
public:
    ShellTestEnv(const QString &user, int userId)
    {
        fx.loadAll();
        Session().NeedTerminate = false;
        CurrentUser().name = user;
        CurrentUser().id = userId;
        Session().ListFilter.clear();
    }
    ~ShellTestEnv() { main.reset(); }

    CarnetFixture fx;
    std::unique_ptr<TfMain> main;

    // The main window shown (its first show opens the register on the list).
    TfMain &open()
    {
        DM->carnetList.close();
        DM->carnetList.open();
        main = std::make_unique<TfMain>();
        main->BindServices(DM->Services());
        main->show();
        QCoreApplication::processEvents();
        fx.dialogs.clear(); // what the data module told while loading
        return *main;
    }

    // Reads the list again after rows were changed behind its back.
    static void reload()
    {
        DM->carnetList.refresh();
    }

    static bool locate(int id) { return DM->carnetList.locate(id); }

    static QVariant column(const QString &sql)
    {
        return DM->ASQLite3DBd.scalar(sql);
    }

    static int status(int id)
    {
        return DM->ASQLite3DBd.scalar(QStringLiteral("select STATUS from Ccod where id = %1").arg(id)).toInt();
    }

    static int count(const QString &table, const QString &where = QString())
    {
        QString sql = QStringLiteral("select count(*) from ") + table;
        if (!where.isEmpty())
            sql += QStringLiteral(" where ") + where;
        return DM->ASQLite3DBd.scalar(sql).toInt();
    }

    QList<platform::Event> events(quint32 id) const { return fx.events.eventsWithId(id); }
};
