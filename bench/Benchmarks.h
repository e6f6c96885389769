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
// The worker's upload packet of one day with `perDay` carnets among `count` written to a file by
// the program `child` (bench_upload_child), against the plain C program `baseline` writing the same bytes, both timed
// as whole processes: time, each one's peak memory and whether the bytes are the same. goalRatio 0:
// the ratio is printed, only the memory and the bytes are goals.
bool uploadBenchmark(const QString &child, const QString &baseline, int count, int perDay, double goalRatio);
// The print view printing the cover of one carnet with `goods` goods rows into a PDF (both
// preparations and the drawing), against drawing the same prepared pages alone.
bool printBenchmark(int goods);
// The editor's Word import of a goods table of `rows` rows, and the search export's document
// written for `carnets` carnets with two goods each; both read back and checked (the export up
// to 10 000 carnets).
bool wordBenchmark(int rows, int carnets);
// The synchronisation view's export of `count` carnets to a file, run in a child process (the
// program `child`, bench_export_child), against the plain C program `baseline` writing the same packet through
// zlib and OpenSSL, both timed as whole processes. timeGoal 0: the ratio is printed, only the
// memory and the packet are goals.
bool exportBenchmark(const QString &child, const QString &baseline, int count, double timeGoal);
// codgen enciphering a data packet of `rows` rows into a coded data file, against openssl enc with
// the same cipher, key and vector: time, peak memory and whether the files are the same.
bool codFileBenchmark(const QString &codgen, int rows);
// `changes` changes of the server applied over `count` carnets against sqlite3 running the same
// statements, one transaction per change.
bool changesBenchmark(int count, int changes);

} // namespace bench
