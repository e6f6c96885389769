#pragma once
// The private temporary places of the three programs, and what each program does first to keep
// its secrets (the project password, the chamber key, deciphered data) out of reach.
//
// Every process that needs a temporary place gets one folder of its own under a per-user root
// (0700, in the user's data folder), never in the shared temporary folder. Its folder is named
// after its pid and guarded by an flock on a lock file beside it, held until the process ends;
// the kernel releases the lock when the process dies, however it dies. The next start of any of
// the programs removes every folder whose lock nobody holds, so a killed process leaves nothing
// behind for long.
#include <QString>

class QFile;

namespace platform {

// The per-user root of the private folders, created 0700 when missing; one that others may only
// read or enter is closed. Raises platform::Exception, changing nothing, when it is a link or no
// folder, belongs to another user, or others may write into it.
QString privateTempRoot();

// This process's own private folder, made at the first call and removed at the normal end of the
// process. Work folders and files go inside it (QTemporaryDir/QTemporaryFile with a template
// under this path). Raises platform::Exception when it cannot be made.
QString PrivateTempDir();

// Opens file (read and write, closed with it) on a new temporary file in this process's private
// folder that has no name: nothing of it can be found or read once the process is gone, however
// it ends. Raises platform::Exception when it cannot be made.
void openUnnamedTempFile(QFile &file);

// Removes the folders of processes that no longer run: only the names it gives its folders and
// their lock files, never following a link. Leaves a root it would refuse as it is. Never raises;
// what cannot be removed now is left for a later start.
void removePrivateTempLeftovers();

// Removes the files matching nameFilter (wildcards) in folder, links themselves never followed:
// temporary files that earlier versions kept there and that nothing makes there any more.
void removeOldTemporaryFiles(const QString &folder, const QString &nameFilter);

// Core dumps off for this process: neither the kernel nor a debugger attached later may copy its
// memory, which holds passwords and keys.
void disableCoreDumps();

// The first call of each program's main(): core dumps off, leftovers of killed processes removed.
void startProcessPrivately();

} // namespace platform
