#pragma once
// A new SQLite database file in a test's temporary folder, opened under its own connection name
// with the given statements run on it (the tables a test of the store needs).
#include "platform/SqlConnection.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<platform::SqlConnection> openScratchDatabase(const QTemporaryDir &dir, const QString &name,
                                                                    const QStringList &schema)
{
    auto db = std::make_unique<platform::SqlConnection>(name);
    const QString file = dir.filePath(name + QStringLiteral(".sqb"));
    QFile::remove(file);
    db->setDatabaseFile(file);
    db->open();
    for (const QString &sql : schema)
        db->exec(sql);
    return db;
}
