#pragma once
// The carnet documents of the workstation: the next free serial of its range, the document check,
// the status changes (issue, return) and the template of a new carnet. They work on the edit
// buffer between the register and the editor; the carnets come from the repository by id.
// Every method catches its own exceptions, writes them under the data module's place names
// ("DataModuleCarnet.TDM.SetStatusCertificate", ...) and returns a neutral result.
#include <QString>
#include <QtGlobal>

struct TEditBuffer;
namespace platform {
class SqlConnection;
}
namespace store {
class CarnetList;
class CarnetRepository;
}

// The result of the document check: code 0 no remarks, 1 warnings only, 2 at least one error;
// the remark lines, each ended by "\r".
struct TStatusCheckError
{
    quint8 code = 0;
    QString text;
};

class TCarnetDocuments
{
public:
    TCarnetDocuments(platform::SqlConnection &database, store::CarnetRepository &carnets, store::CarnetList &list,
                     TEditBuffer &editBuffer)
        : database(database), carnets(carnets), list(list), editBuffer(editBuffer)
    {
    }

    // The lowest free serial of the workstation's range into editBuffer.serial (0: none).
    void MaxNumberCarnetToTag();
    qint32 GetNewId();
    // Checks the edit buffer's carnet.
    void CheckCert(TStatusCheckError &result);
    // csProject: the edit buffer's check before a save. csIssued, csReturned: the carnet of that id
    // (listedStatus: its status as the register lists it) checked and changed through the
    // repository; its carnet as changed is left in the edit buffer.
    bool SetStatusCertificate(quint8 status, qint64 id = 0, qint64 listedStatus = 0);
    // The edit buffer made a new carnet copied from the carnet of that id, with its goods, in mode
    // emTemplate; editBuffer.serial 0 when none could be made.
    void Template(qint64 sourceId);

    platform::SqlConnection &database;
    store::CarnetRepository &carnets;
    // The check runs only while the register's list is open.
    store::CarnetList &list;
    TEditBuffer &editBuffer;
};
