#pragma once
// The workstation: the chamber's identity record (i.cod, read by the data module's start) and
// this workstation's settings (k.cod: the range of carnet numbers, the archive settings and the
// users), enciphered with the chamber key the identity record holds.
//
// Every method catches its own exceptions and writes them with WriteErrorEvent under the data
// module's place names ("DataModuleCarnet.TDM.LoadWorkstationFile", ...).
#include "globals/LegacyCodedFile.h"
#include "platform/ClientDataSet.h"

#include <QByteArray>
#include <QString>

class TWorkstation
{
public:
    TWorkstation();
    TWorkstation(const TWorkstation &) = delete;
    TWorkstation &operator=(const TWorkstation &) = delete;

    platform::ClientDataSet cdsI;                // identity record (i.cod), nested L
    platform::ClientDataSet cdsK;                // workstation settings (k.cod), nested u = cdsUsers
    platform::ClientDataSet *cdsUsers = nullptr; // users: id (autoinc), UserName, Password

    // Start-up's workstation step: loads k.cod into cdsK (chamber key, enciphered; the older
    // reader as fallback); when unreadable the file is kept as k.cod.bad, the user is told
    // "Пользователи утрачены. Будет создан новый файл." and an empty settings record is made.
    // Then copies the range and archive settings into the run state.
    void LoadWorkstationFile();
    // The chamber key (the identity record's xoqk); empty on failure.
    void GetKey(QByteArray &key);
    QByteArray GetKey();
    // Posts the dataset's pending row and merges its change log.
    void Save(platform::ClientDataSet &ds);
    // Writes the dataset to data/<fileName>.cod, enciphered with the chamber key when isCrypto.
    void Save(platform::ClientDataSet &ds, bool isCrypto, const QString &fileName);
    // Posts the users and the settings.
    void Post();
    // Writes k.cod when this start loaded it.
    void SaveFile();
    // Posts the users and the workstation settings and writes k.cod at once (atomically): an
    // administrator's change must not wait for a clean exit.
    void SaveWorkstation();
    // True when a user of that name (any letter case) is in the user list.
    bool CheckDupUser(const QString &name);
    void Close();

private:
    // After a load: the settings need their nested users; a packet without them counts as
    // unreadable, and the dataset goes back to its own (closed) fields so cdsUsers never dangles.
    bool bindUsers();
    void applyDisplayProperties();

    TbqTransformSource olderReader_;
    // k.cod was loaded (or made anew on purpose) by this start: only then is it ever written.
    bool loaded_ = false;
};
