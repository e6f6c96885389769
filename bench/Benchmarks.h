#pragma once
// The benchmarks; each prints its time beside the bare tool's on the same generated data and the
// ratio, and returns false when a goal was missed or the results differ.
#include <QString>

namespace bench {

// The restore chain: Tamblor imports `count` carnets x `goods` goods into temp.sqb, run after
// run as the main program drives it, against sqlite3 inserting the same rows in one transaction.
bool importBenchmark(const QString &tamblor, int count, int goods);
// The search dialog's search over `count` carnets against one UPDATE setting the same marks, and
// the register's first page against the same SELECT ... LIMIT on the same connection.
bool searchBenchmark(int count);
// The start from the password to the shown main window with `count` carnets when few carnets turn
// overdue, against the empty start plus the bare SQL of the start's statements, and against one
// second; the start where one carnet in ten turns overdue is printed beside it.
bool startBenchmark(int count);
// The synchronisation view's export of `count` carnets to a file, run in a child process (self
// with "export-child"), against sqlite3 | zip | openssl writing the same packet. timeGoal 0: the
// ratio is printed, only the memory and the packet are goals.
bool exportBenchmark(const QString &self, int count, double timeGoal);
// The child's side: exports the database given (copied into a program folder of its own) to out
// and prints the seconds the export took.
int exportChild(const QString &database, const QString &out);
// `changes` changes of the server applied over `count` carnets against sqlite3 running the same
// statements, one transaction per change.
bool changesBenchmark(int count, int changes);
// The worker's upload packet of one day with `perDay` carnets among `count`, against sqlite3
// selecting the same rows.
bool uploadBenchmark(int count, int perDay);

} // namespace bench
