#pragma once
// A program folder for data module tests: data/settings.ini, a one-record identity file i.cod
// (enciphered with the default key), the shipped dictionaries (C.cod and Use.cod made from their
// empty start files), scripted dialogs, captured events and a session of its own. createDM() builds
// the data module on it; the fixture deletes it again (which saves unless NeedTerminate is set).
//
// The parts that touch the data module are inline on purpose: the test's own object then pulls
// the data module into the link.
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/Session.h"

#include "support/CapturingEventSink.h"
#include "support/ScriptedDialogs.h"
#include "support/TempProgramFolder.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// The data module the fixture built (createDM), as the tests reach it; null before and after.
inline TDM *DM = nullptr;

class CarnetFixture
{
public:
    // Column or field name -> value, in order.
    using Values = QList<QPair<QString, QVariant>>;

    // The identity record the fixture writes.
    static constexpr const char *kXoqn = "123";
    static constexpr const char *kChamberKey = "5A1C7E39B04D62F8A9E3175C0B6D48F2";

    CarnetFixture() { writeFiles(); }
    ~CarnetFixture() { delete std::exchange(DM, nullptr); }
    CarnetFixture(const CarnetFixture &) = delete;
    CarnetFixture &operator=(const CarnetFixture &) = delete;

    // The run state of the fixture's program; it outlives the data module.
    std::optional<TSession> session{std::in_place};
    TempProgramFolder folder;
    ScriptedDialogs dialogs;
    CapturingEventSink events;

    // Ends the session and starts a fresh one: the run state a new start of the program finds.
    void freshSession()
    {
        session.reset();
        session.emplace();
    }

    QString data() const { return folder.data(); }
    QString dataFile(const QString &name) const { return folder.data() + QLatin1Char('/') + name; }

    // The error events (WriteErrorEvent) whose place ends with the text (every one for an empty text).
    QList<platform::Event> errors(const QString &place) const
    {
        QList<platform::Event> found;
        for (const platform::Event &e : events.eventsWithId(0x40000103))
            if (e.strings.value(0).endsWith(place))
                found << e;
        return found;
    }

    // Rewrites i.cod with that many copies of the identity record; usersOld and the first
    // server's address and port as given.
    void writeIdentity(int records = 1, bool usersOldValue = true, const QString &sadr = QStringLiteral("localhost"),
                       int sport = 8443);

    // A data module on the folder (DM), its identity file loaded.
    TDM *createDM()
    {
        delete std::exchange(DM, nullptr);
        DM = new TDM;
        DM->DataModuleCreate();
        return DM;
    }
    // LoadAll of the data module (dictionaries and database).
    void loadAll()
    {
        if (!DM)
            createDM();
        DM->LoadAll();
    }

    // Inserts one row into a table of the open database; every value is bound (QString as TEXT,
    // QByteArray as BLOB, numbers as numbers).
    void insertRow(const QString &table, const Values &values) { insertInto(DM->ASQLite3DBd, table, values); }
    // A carnet row: the NOT NULL columns get defaults (id 1, status 6, English, a fresh guid,
    // today as LastDate, ...) unless given.
    void insertCarnet(const Values &values) { insertInto(DM->ASQLite3DBd, QStringLiteral("Ccod"), carnetRow(values)); }
    // A goods row of carnet idC.
    void insertGoods(int idC, const Values &values)
    {
        Values row{{QStringLiteral("idC"), idC}};
        row += values;
        insertInto(DM->ASQLite3DBd, QStringLiteral("Gcod"), row);
    }

    static Values carnetRow(const Values &values);
    static void insertInto(platform::SqlConnection &connection, const QString &table, const Values &values);

private:
    void writeFiles();
};
