#pragma once
// Short texts describing the workstation, sent to the central server with every upload and in
// the export file. Each routine reads one thing from the machine keys of the registry or from
// the system; none keeps state, none shows anything.
//
// On this system the machine keys come from /etc/os-release and /proc/cpuinfo
// (platform/RegistryStore.h); memory comes from /proc/meminfo, the drive from the file system
// holding the program folder, the browser from the desktop's default application for web pages.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// Highest installed .NET Framework version from its policy key ("2.0.50727"); empty when none is
// registered (always so here: no such key exists on this system).
QByteArray GetNetVersion();
// Product name, service pack and build label joined by single blanks; a missing value leaves its
// part empty. A value that is not text raises EqvRegistryException.
QString GetOsVersion();
// Total physical memory in mebibytes; empty when the system does not tell it.
QByteArray GetMemorySize();
// Size of the file system holding the program folder, in mebibytes; empty on failure.
QString GetDriveCapacity();
// Space on that file system available to the current user, in mebibytes; empty on failure.
QString GetDriveFreeSpace();
// Name of the program that opens web pages (the name of its desktop entry: desktop entries carry
// no product version); empty when none is registered. Never raises.
QString GetDefaultBrowser();
// Processor identifier, number of processors and clock speed ("2400~MHz") on three lines joined
// by "\r\n". A clock value that is not an integer raises EqvRegistryException; a clock the
// machine does not tell leaves the number out ("~MHz" alone).
QString GetCpuInfo();

// The steps behind the routines above, open to tests.

// bytes / 1024 / 1024, each division dropping the remainder, as a decimal integer.
QByteArray MebibyteText(quint64 bytes);
// Total memory in bytes from the text of /proc/meminfo ("MemTotal: N kB"); 0 when absent.
quint64 MemTotalBytes(const QByteArray &meminfo);
// The version chosen among the policy key's sub-keys: the "v"/"V" name with the largest decimal
// number, followed by "." and the largest integer among that sub-key's value names (read through
// valueNamesOf) when there is one.
QByteArray NetVersionFromPolicy(const QStringList &subKeys,
                                const std::function<QStringList(const QString &subKey)> &valueNamesOf);
