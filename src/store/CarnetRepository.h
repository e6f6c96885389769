#pragma once
// The carnets of the open database for the main program's views: a carnet and its goods read by
// id, a carnet saved with its goods in one transaction, and the register's changes of status.
// Views hold typed carnets, ask the repository, and react to its signals instead of re-reading
// each other's lists:
//   carnetSaved(id)   the editor saved a carnet (new or replacing a project) under that id;
//   carnetChanged(id) the carnet's status or marks changed (issue, return, spoil);
//   listChanged()     the set of carnets or their order changed (every change above, a delete,
//                     a search's marks, carnets the exchange brought).
// Every method raises platform::Exception (or EDatabaseError) on failure and then changes
// nothing and signals nothing; the messages and events stay with the callers.
#include "store/Carnet.h"
#include "store/GoodsRow.h"

#include <QList>
#include <QObject>

#include <optional>

namespace platform {
class SqlConnection;
}

namespace store {

class CarnetRepository : public QObject
{
    Q_OBJECT
public:
    // The connection stays the caller's and must outlive the repository.
    explicit CarnetRepository(platform::SqlConnection &db, QObject *parent = nullptr);

    platform::SqlConnection &connection() const { return db_; }

    // The carnet of that id; nothing when there is none.
    std::optional<Carnet> load(qint64 id) const;
    // Its goods rows in the order the table holds them.
    QList<GoodsRow> goods(qint64 id) const;

    // Writes the carnet and its goods (each row's idC set to the carnet's id) in one transaction,
    // in place of the project replacedId when given (see store::SaveCarnet for what refuses).
    // Emits carnetSaved(carnet.id) and listChanged().
    void save(const Carnet &carnet, const QList<GoodsRow> &goods, std::optional<qint64> replacedId);

    // The status changes of the register (see store/CarnetStore.h); each emits carnetChanged(id)
    // and listChanged().
    void issue(qint64 id, const QString &user, qint32 lastDate, const QString &xoqn, qint64 created);
    void returnCarnet(qint64 id, const QString &user, qint32 lastDate, qint64 modified);
    void spoil(qint64 id, qint64 day);
    // Deletes the project with its goods; emits listChanged().
    void deleteProject(qint64 id);

    // Tells the views the list changed by a writer outside the repository (the exchange's
    // import, a restore).
    void announceListChanged() { emit listChanged(); }

signals:
    void carnetSaved(qint64 id);
    void carnetChanged(qint64 id);
    void listChanged();

private:
    platform::SqlConnection &db_;
};

} // namespace store
