#pragma once
// Paths and files with wide names, version comparison, raw buffers, and the extensions of the
// coded data files.
#include <QByteArray>
#include <QString>

// Extensions of the coded data files and their zip form.
inline constexpr char ZipExt[] = ".zip";
inline constexpr char CodExt[] = ".cod";

// The text before the last "/"; empty when the path holds none.
QString ExtractDirW(const QString &path);
// dir + "/" + name (no second "/" when dir ends with one); the name alone when dir is empty.
QString JoinPathW(const QString &dir, const QString &name);
// The temporary folder with a trailing "/"; empty when there is none.
QString TempPathW();
// Folder 35 (common application data) is the program folder's data/; any other id gives empty.
QString SpecialFolderPath(int folderId);

bool DirectoryExistsW(const QString &path);
// Creates one folder level; false when it exists already or cannot be made.
bool CreateDirW(const QString &path);
// Whether a file name taken from a server's answer, a request or an update entry stays inside the
// folder it is written to: not empty, not "." or "..", no separators, drive colon or control
// characters.
bool IsPlainFileName(const QString &name);
// True for an existing regular file that is not hidden (a name starting with "." is hidden).
bool FileExistsW(const QString &path);

// Replaces the file with the bytes through a temporary file renamed into place. With ownerOnly
// the file is readable by its owner alone (0600) from the moment it has its name: files holding a
// key or password digests. Raises platform::Exception when the file cannot be written.
void SaveStringToFileW(const QByteArray &data, const QString &fileName, bool ownerOnly = false);
// A file holding a key (the identity file, a client key) is its owner's alone. When others may
// read or change it and the user owns it, its mode becomes 0600 and the text returned says so, for
// a warning event; when that cannot be done, raises platform::Exception saying what to do. Empty
// when nothing was changed (a missing file included). holds names the secret ("ключ палаты").
QString MakeOwnerOnlyFile(const QString &path, const QString &holds = QStringLiteral("ключ палаты"));
// The whole file as bytes. Raises platform::Exception when it cannot be read.
QByteArray LoadFileToStringW(const QString &fileName);
// At most the first maxBytes of the file (the whole file when maxBytes is negative); raises as
// LoadFileToStringW does.
QByteArray LoadFileHeadW(const QString &fileName, qint64 maxBytes);
// Size in bytes; 0 when the file cannot be opened or measured.
qint64 GetFileSize64(const QString &fileName);

// -1, 0 or 1 as version A is lower than, equal to or higher than B, comparing the first four
// "."-separated parts as integers. A missing or non-numeric part before the deciding one raises
// platform::EConvertError.
int CompareVersions(const QByteArray &a, const QByteArray &b);

// Exactly count bytes (zero bytes included); empty for a null buffer or a count of 0 or less.
QByteArray BufferToStr(const void *buffer, int count);
// Writes ch into the first count bytes; nothing for a null buffer or a count of 0 or less.
void FillBuffer(void *buffer, int count, char ch);
