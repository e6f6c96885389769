#pragma once
// Maintenance work of the main window's "Файл" menu that changes the local data without the
// server: the update package handed to the office on a medium, and the rebuild of the parties
// and phrases dictionaries from the carnets of the register.
#include <QByteArray>
#include <QString>

struct TCarnetServices;
class TWorkstation;
class TfMain;

// The package's parts as read from its zip: empty members stay empty.
struct TUpdatePackageContent
{
    QByteArray version; // read and not used
    QByteArray changes; // a changes document
    QByteArray identity; // a new identity file, enciphered with the default key
};

// Deciphers the package file with the chamber key and reads its three members, in memory only,
// each within its bound and all within the package's budget. Raises when the key is empty, the
// file cannot be read or is past its bound, the zip does not open (a wrong key shows up so), lacks
// a member, or a member unpacks past a bound.
TUpdatePackageContent ReadUpdatePackage(TWorkstation &workstation, const QString &path);
// The same from the deciphered archive's bytes; path only names it in messages.
TUpdatePackageContent ReadUpdatePackageArchive(const QByteArray &archive, const QString &path);

// Applies the package at path to the services' database and workstation. Everything is checked before anything
// changes: the changes document must parse, and a non-empty identity file must load with exactly
// one record of this chamber (same xoqn, a chamber key). The status and number changes, the new
// lastChange and the removal of carnets past the clean date are then one transaction; the
// identity file is replaced and reloaded after it commits. Raises on any failure; nothing has
// changed then.
void ApplyUpdatePackage(const TCarnetServices &services, const QString &path);

// aModify: the administrator alone; asks for the package and applies it. Failures raise to the
// main window, which reports them as the application's exceptions.
void ModifyExecute(const TCarnetServices &services);

// aLoadHolders (part 1) / aLoadRepresented (part 2): the parties of that part are rebuilt from the
// carnets of the register's list as it is shown. Raises on failure (what was added stays).
void LoadPartiesFromCarnets(const TCarnetServices &services, int part);
// aLoadGoods (part 1) / aLoadIntended (part 2): the phrases of that part likewise.
void LoadPhrasesFromCarnets(const TCarnetServices &services, int part);

// Registers aModify, aLoadHolders, aLoadRepresented, aLoadIntended and aLoadGoods with the window;
// the rebuilds read the register's list.
void RegisterUpdateOperations(TfMain &main, const TCarnetServices &services);
