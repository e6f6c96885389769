#pragma once
// Coded data files (".cod"): the only code that reads and writes their container.
//
// Layers, from the disk inwards:
// 1. Container: a path whose extension is exactly "zip" (lower case) is a zip archive holding one
//    member, the path's base name + "cod" ("data/k.zip" holds "k.cod"), deflated at level 9 and
//    encrypted with the traditional PKWARE method under the zip password. Any other path ("x.cod",
//    "x.ZIP") is the next layer itself.
// 2. Cipher (chosen by the caller on every call): AES-256 in 8-bit cipher feedback over the whole
//    content, no header, no padding, the same length as the plain content, one cipher state from
//    the first byte to the last. The key is the first 32 bytes of the key text as they stand (a
//    text of hexadecimal digits supplies the digits' codes); a shorter key text is refused. The
//    initialisation vector is the same for every file.
// 3. Content: for dataset files the client dataset's UTF-8 XML packet, with the file's data
//    version in the attribute Ver of its root element DATAPACKET.
//
// The default key, the initialisation vector and the two zip-password numbers are installation
// settings (platform/InstallationSettings.h: DataFiles/DefaultKey, DataFiles/InitVector,
// DataFiles/ZipPassword1, DataFiles/ZipPassword2); the zip password is the two numbers in
// upper-case hexadecimal (at least two digits each), first then second.
//
// An EMPTY KEY TEXT SELECTS THE DEFAULT KEY. The identity file relies on that. Callers whose file
// is enciphered with the chamber key must refuse an empty chamber key themselves before calling,
// or the file would silently be read or written under the default key.
//
// Streams are QByteArrays. Errors raise platform::Exception (or a class derived from it); errors
// of the archive and of the file system propagate unchanged. Keys never appear in messages.
#include "platform/ClientDataSet.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The parts of a data file's path, split from its right end at the last "/" and the last ".":
// directory (up to and including the "/"), file name, base name (up to and including the "."),
// extension (after the "."; the whole file name when it holds no ".", the base name then empty).
struct CodPathParts
{
    QString dir;
    QString fileName;
    QString baseName;
    QString ext;

    bool isZip() const { return ext == QLatin1String("zip"); }
    // The member of the zip container: base name + "cod".
    QString memberName() const { return baseName + QLatin1String("cod"); }
};
CodPathParts SplitCodPath(const QString &path);

// Which tag of a packet's raw text holds its Ver. The coded-file loader takes the tag that the
// second "<" opens (the first opens the XML declaration) and counts a negative value as 0; the
// dictionaries' drop-in check takes the first "<DATAPACKET" tag wherever it stands and keeps a
// negative value as it is.
enum class VerTag { SecondTag, DataPacketTag };

// The Ver of a packet's raw text by that rule: in its tag, the first run between double quotes
// after "Ver=", as a decimal number; 0 when there is none or it is no number. Never raises.
qint64 PacketVersion(const QByteArray &content, VerTag tag);
// The loader's rule.
quint32 PacketVersion(const QByteArray &content);

// Replace the stream's content by its enciphered / deciphered form. An empty stream stays as it is
// (no key or setting is needed then). Raises platform::ERangeError beyond 4 GiB.
void EncryptCodStream(QByteArray &stream, const QByteArray &key);
void DecryptCodStream(QByteArray &stream, const QByteArray &key);
// The same encipherment read from one device and written to another piece by piece, for content
// too big to hold whole: the output equals EncryptCodStream of the whole input. Raises
// platform::Exception when a device fails.
void EncryptCodDevice(QIODevice &in, QIODevice &out, const QByteArray &key);
// The decipherment the same way (DecryptCodStream of the whole), progress told the bytes done
// after each piece.
void DecryptCodDevice(QIODevice &in, QIODevice &out, const QByteArray &key,
                      const std::function<void(qint64 done)> &progress = {});

namespace platform {
class Aes256Cfb8Stream;
}

// EncryptCodStream over a content that comes piece by piece (a file enciphered as it is written):
// the pieces joined equal EncryptCodStream of the whole. The same key rules; beyond 4 GiB in all
// raises platform::ERangeError.
class TCodEncryptor
{
public:
    explicit TCodEncryptor(const QByteArray &key);
    ~TCodEncryptor();
    QByteArray update(const QByteArray &plain);

private:
    std::unique_ptr<platform::Aes256Cfb8Stream> cipher_;
    quint64 total_ = 0;
};

// Fills the stream with the plain content of the file. A missing file (hidden files count as
// missing) shows "Файл данных не найден:\r<path>\rСоздан новый." (information, OK) and leaves the
// stream untouched.
void LoadCodStream(const QString &path, QByteArray &stream, bool isCrypto, const QByteArray &key);

// Writes the stream as a coded data file, through a temporary file renamed into place. An empty
// stream writes nothing. With isCrypto the caller's stream is enciphered in place (it holds the
// enciphered bytes afterwards).
void SaveCodStream(const QString &path, QByteArray &stream, bool isCrypto, const QByteArray &key);

// Loads and opens the dataset from the file. fixXml: drop everything before the first "<?xml" and
// turn every character from "{" on into a character reference before parsing (for packets whose
// UTF-8 text the reader would otherwise misread). A missing file raises
// "Cannot find specified file:" + path; a packet the dataset rejects (also a wrong key or a damaged
// file) raises "Error raise while encrypting process." (isCrypto) or
// "Error raise while loading process.". The dataset's controls are enabled again in every case.
void LoadCodDataSet(const QString &path, platform::ClientDataSet &ds, bool isCrypto, const QByteArray &key,
                    bool fixXml);

// As LoadCodDataSet, and Ver receives the packet's Ver (0 when it is absent, not a number or
// negative; it is set before the dataset is loaded). A missing file raises
// "Cannot find specified file."; a failed load the same texts followed by " " and the cause.
void LoadCodDataSetVer(const QString &path, platform::ClientDataSet &ds, quint32 &Ver, bool isCrypto,
                       const QByteArray &key, bool fixXml);

// Writes the dataset's packet, through the cipher into the file as it is made (TCodFileWriter);
// with Ver given, DATAPACKET carries Ver="<Ver>". A dataset that is not open writes nothing.
void SaveCodDataSet(const QString &path, const platform::ClientDataSet &ds, bool isCrypto, const QByteArray &key,
                    std::optional<int> Ver = std::nullopt);

// Shared with the transform source of older files: the steps after the content is read. With Ver
// given it receives the packet's version (and a failure message carries its cause); fixXml as
// above; the dataset is loaded with its controls disabled.
void LoadCodPacket(const QByteArray &content, platform::ClientDataSet &ds, quint32 *Ver, bool isCrypto,
                   bool fixXml);
