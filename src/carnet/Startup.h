#pragma once
// The body of the main program: one running instance, the main window, the data module and the
// language picker, the workstation settings and users, the first-start administrator or the
// login, the database, the overdue pass, the archive copies, the message loop and the way out.
#include <QObject>
#include <QString>

#include <functional>

class TWorkstation;
namespace platform {
class SqlConnection;
}
struct TCarnetServices;
class TfMain;
struct TSession;

// What main() adds from the layers above this one.
struct StartupHooks
{
    // Registers the views and operations of the later layers with the main window; the views are
    // handed the carnet services.
    std::function<void(TfMain &, const TCarnetServices &)> RegisterViews;
    // Creates the language picker once the data module exists (the start owns and frees it).
    std::function<QObject *(TfMain &)> CreateLanguagePicker;
    // Runs the message loop; QApplication::exec() when not set.
    std::function<int()> RunEventLoop;
};

// Runs the program for the session, which the main window gets. Uses the application object that
// exists, else makes its own. Returns the process's exit code: the message loop's, 1 when the
// start ended before it (0 for a second instance).
int RunDozazi(TSession &session, int argc, char **argv, const StartupHooks &hooks = {});
// The same for the current session.
int RunDozazi(int argc, char **argv, const StartupHooks &hooks = {});

// First start (identity usersOld false): an empty user list gets the administrator, whose password
// is asked now (needLogin becomes false); then usersOld is set and i.cod rewritten with its
// version. Cancelling the password sets NeedTerminate and changes nothing, so the next start asks
// again. Does nothing when usersOld is already set.
void SeedFirstAdministrator(TWorkstation &workstation, bool &needLogin);

// Marks the issued carnets past their validity end as overdue (all for the administrator, else the
// user's own), in one transaction; a failure is logged and rolled back. Returns how many it marked.
int MarkOverdueCarnets(platform::SqlConnection &database);
