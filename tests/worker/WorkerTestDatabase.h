/*
 * Sets up a database file for tests: constructing the object opens the file and runs the table
 * creation statements, so rows can be inserted straight afterwards. Carnet rows start from a full
 * set of default columns that the caller can override, while goods rows take each value from the
 * caller. Both kinds of insert bind their values as named parameters and go through the one
 * connection the object owns, which tests can also borrow for their own statements.
 */
#pragma once
// The carnet tables of the worker's tests (the store's own statements) and a helper that fills
// them with plain carnets and goods.
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"
#include "store/CarnetSchema.h"

#include <QVariantMap>

// Creates the tables in the database file and writes carnets and goods into it.
class Database
{
public:
    explicit Database(const QString &path, const QString &name = "worker-test-setup") : db_(name)
    {
        // The path has to be set before open(), and the connection has to be open before the
        // statements below can run.
        db_.setDatabaseFile(path);
        db_.open();
        for (const QString &sql : {store::kCreateCcodSql, store::kCreateGcodSql, store::kCreateOptions2Sql})
            db_.exec(sql);
    }

    // A carnet with plain values; changes overrides columns (a null QVariant stores NULL).
    void carnet(int id, int lastDate, int status, const QVariantMap &changes = {})
    {
        // Several defaults derive from id, which keeps rows distinguishable: id 7 gives GNumber 7,
        // guid "guid-7" and rFullNum "077/7".
        QVariantMap values = {
            {"id", id},
            {"GNumber", id},
            {"xoqn", "077"},
            {"NumLocale", 5},
            {"CountCountryInput", 2},
            {"CountCountryTransit", 1},
            {"Language", 1},
            {"Money", "RUB"},
            {"rcMasterHolder", QByteArray("Holder")},
            {"rcMasterAddress", QByteArray("{\\rtf1 Address}")},
            {"rcRepresentativeName", QByteArray()},
            {"rcUse", QByteArray("Use")},
            {"GEndDate", 200},
            {"IStartDate", 50},
            {"STATUS", status},
            {"UserNameStart", "Start"},
            {"UserNameReturn", ""},
            {"pFilter", true},
            {"guid", QString("guid-%1").arg(id)},
            {"G", 1},
            {"rFullNum", QString("077/%1").arg(id)},
            {"SumMoneyText", "sum"},
            {"xoqName", platform::toWideBytes("Chamber")},
            {"xoqCity", "City"},
            {"LastDate", lastDate},
            {"CountCountryOutput", 3},
            {"belay_date", 0},
            {"belay_number", ""},
            {"created", 40},
            {"modified", 0},
        };
        // Keys must match the column spelling exactly, including case. A key that is not among the
        // defaults is not ignored: it becomes an extra column in the INSERT.
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values[it.key()] = it.value();
        QStringList names;
        platform::Params params;
        // One pass fills both the column list and the parameters, so each placeholder has a
        // parameter of the same name.
        for (auto it = values.begin(); it != values.end(); ++it) {
            names << it.key();
            platform::Param &param = params.add(it.key());
            // Null values take their own path, ending in clear() rather than setValue().
            if (it.value().isNull()) {
                param.setAsText(QString());
                param.clear();
            } else {
                param.setValue(it.value());
            }
        }
        // The literal supplies only the first colon and the separator adds the rest: names G and
        // id give "(G,id) VALUES (:G,:id)".
        db_.exec(QString("INSERT INTO Ccod (%1) VALUES (:%2)").arg(names.join(','), names.join(",:")), params);
    }

    // Adds one goods row per call. There are no defaults here, and the QVariant arguments go to
    // setValue() as they are, without the null branch that carnet() has.
    void goods(int idC, const QString &number, const QByteArray &description, const QVariant &count,
               const QVariant &weight, const QVariant &value, const QString &country)
    {
        platform::Params params;
        params.add("idC").setAsInteger(idC);
        params.add("f1Num").setAsText(number);
        params.add("rcf2Goods").setAsBlob(description);
        params.add("f3Count").setValue(count);
        params.add("f4Weight").setValue(weight);
        params.add("f5Value").setValue(value);
        params.add("f6Country").setAsText(country);
        db_.exec("INSERT INTO Gcod (idC,f1Num,rcf2Goods,f3Count,f4Weight,f5Value,f6Country) VALUES "
                 "(:idC,:f1Num,:rcf2Goods,:f3Count,:f4Weight,:f5Value,:f6Country)",
                 params);
    }

    // The reference is to the member itself, so it must not outlive this object.
    platform::SqlConnection &connection() { return db_; }

private:
    platform::SqlConnection db_;
};

