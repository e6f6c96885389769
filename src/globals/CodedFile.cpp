/*
 * Moves data between coded files and client datasets. Loading reads the file or zip member,
 * deciphers it if asked, takes the version from the raw text and then parses the packet; saving
 * runs the other way, with datasets streamed through TCodFileWriter and byte arrays handled whole.
 * The whole-array, device and piecewise ciphers share the key and vector helpers here, so their
 * results stay interchangeable. The caller must pass the same cipher choice and key for loading as
 * for saving, since the file does not record them.
 */
#include "globals/CodedFile.h"

#include "globals/CodFileWriter.h"
#include "globals/StringTools.h"
#include "globals/FileHelpers.h"
#include "platform/Cipher.h"
#include "platform/SecretBytes.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/InstallationSettings.h"
#include "platform/ZipMember.h"

#include <optional>

namespace {

const QString kDefaultKey = QStringLiteral("DataFiles/DefaultKey");
const QString kInitVector = QStringLiteral("DataFiles/InitVector");

// Key bytes for the cipher: the default key for an empty key text, else the first 32 bytes.
QByteArray cipherKey(const QByteArray &keyText)
{
    const QByteArray text = keyText.isEmpty() ? platform::installationSetting(kDefaultKey).toLatin1() : keyText;
    if (text.size() < 32)
        throw platform::ECipherError(QStringLiteral("Ключ шифрования короче 32 символов"));
    return text.left(32);
}

// The vector is one AES block, hence exactly 16 bytes. The error names the setting and its file
// but not the value found.
QByteArray initVector()
{
    const QByteArray iv = platform::installationSetting(kInitVector).toLatin1();
    if (iv.size() != 16)
        throw platform::ESettingError(QStringLiteral("Настройка установки %1 должна содержать 16 символов (файл \"%2\")")
                                          .arg(kInitVector, platform::installationSettingsPath()));
    return iv;
}

QByteArray zipPassword()
{
    return platform::installationHexNumber(QStringLiteral("DataFiles/ZipPassword1"))
           + platform::installationHexNumber(QStringLiteral("DataFiles/ZipPassword2"));
}

// The largest length accepted is 4,294,967,295 bytes; one byte more is refused.
constexpr quint64 kCipherLimit = 0xFFFFFFFFull;

void runCipher(QByteArray &stream, const QByteArray &keyText, bool encrypt)
{
    if (stream.isEmpty())
        return;
    if (quint64(stream.size()) > kCipherLimit)
        throw platform::ERangeError(QStringLiteral("Range check error"));
    const platform::SecretBytes key(cipherKey(keyText));
    stream = platform::aes256Cfb8(stream, key.bytes(), initVector(), encrypt);
}

// With a three-byte mark before the declaration, at is 3 and the mark is cut off. Content without
// any declaration is replaced by the bare opening, which is not well-formed XML.
QByteArray fixXml(const QByteArray &content)
{
    const qsizetype at = content.indexOf("<?xml");
    return Utf8ToCharRefs(at < 0 ? QByteArrayLiteral("<?xml") : content.mid(at));
}

// The text follows the caller's cipher choice, not the real cause: a malformed packet in an
// enciphered file is also reported as an encrypting failure.
QString loadFailureText(bool isCrypto)
{
    return isCrypto ? QStringLiteral("Error raise while encrypting process.")
                    : QStringLiteral("Error raise while loading process.");
}

} // namespace

// For "data/k.zip" the slash is at 4 and the dot at 1 of "k.zip", giving "data/", "k." and "zip",
// so the member is "k.cod". A search that finds nothing returns -1, and the + 1 turns that into an
// empty left part and a whole right part.
CodPathParts SplitCodPath(const QString &path)
{
    CodPathParts parts;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    parts.dir = path.left(slash + 1);
    parts.fileName = path.mid(slash + 1);
    const qsizetype dot = parts.fileName.lastIndexOf(QLatin1Char('.'));
    parts.baseName = parts.fileName.left(dot + 1);
    parts.ext = parts.fileName.mid(dot + 1);
    return parts;
}

// Key and vector are checked here, so a short key fails before any piece is enciphered.
TCodEncryptor::TCodEncryptor(const QByteArray &key)
{
    const platform::SecretBytes bytes(cipherKey(key));
    cipher_ = std::make_unique<platform::Aes256Cfb8Stream>(bytes.bytes(), initVector(), true);
}

TCodEncryptor::~TCodEncryptor() = default;

QByteArray TCodEncryptor::update(const QByteArray &plain)
{
    // The total runs over all calls and is checked before enciphering, so the piece that crosses
    // the limit yields no output.
    total_ += quint64(plain.size());
    if (total_ > kCipherLimit)
        throw platform::ERangeError(QStringLiteral("Range check error"));
    return cipher_->update(plain);
}

void EncryptCodStream(QByteArray &stream, const QByteArray &key)
{
    runCipher(stream, key, true);
}

void DecryptCodStream(QByteArray &stream, const QByteArray &key)
{
    runCipher(stream, key, false);
}

namespace {

// Each piece is a separate cipher call; carrying the vector from one to the next makes the joined
// output equal a single pass.
void runCipherDevice(QIODevice &in, QIODevice &out, const QByteArray &keyText, bool encrypt,
                     const std::function<void(qint64 done)> &progress)
{
    constexpr qint64 kPiece = 1024 * 1024;
    if (in.size() - in.pos() > qint64(0xFFFFFFFFll))
        throw platform::ERangeError(QStringLiteral("Range check error"));
    // Filled at the first piece read, so an empty input needs neither key nor settings.
    std::optional<platform::SecretBytes> key;
    QByteArray iv;
    QByteArray piece(kPiece, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const qint64 count = in.read(piece.data(), kPiece);
        if (count < 0)
            throw platform::Exception(QStringLiteral("Не удалось прочитать файл: ") + in.errorString());
        if (count == 0)
            break;
        // A read may return less than asked; without the cut, stale bytes of the buffer would be
        // enciphered too.
        piece.resize(count);
        if (!key) {
            key.emplace(cipherKey(keyText));
            iv = initVector();
        }
        // The next vector comes from cipher text, which is the result when enciphering and the
        // input when deciphering. After a piece of 10 bytes it is the last 6 bytes of the old
        // vector followed by those 10.
        const QByteArray result = platform::aes256Cfb8(piece, key->bytes(), iv, encrypt);
        if (out.write(result) != result.size())
            throw platform::Exception(QStringLiteral("Не удалось записать файл: ") + out.errorString());
        // CFB-8 goes on from the last 16 bytes of cipher text (the vector before them when fewer).
        iv = (iv + (encrypt ? result : piece)).right(16);
        // The next read may again fill the full piece length.
        piece.resize(kPiece);
        done += count;
        if (progress)
            progress(done);
    }
}

} // namespace

void EncryptCodDevice(QIODevice &in, QIODevice &out, const QByteArray &keyText)
{
    runCipherDevice(in, out, keyText, true, {});
}

void DecryptCodDevice(QIODevice &in, QIODevice &out, const QByteArray &keyText,
                      const std::function<void(qint64 done)> &progress)
{
    runCipherDevice(in, out, keyText, false, progress);
}

void LoadCodStream(const QString &path, QByteArray &stream, bool isCrypto, const QByteArray &key)
{
    if (!FileExistsW(path)) {
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("Файл данных не найден:\r") + path + QStringLiteral("\r")
                                  + QStringLiteral("Создан новый."),
                              platform::mbOK);
        return;
    }
    // From here the old content is gone, even if reading the file then throws.
    stream.clear();
    const CodPathParts parts = SplitCodPath(path);
    stream = parts.isZip() ? platform::readZipMember(path, parts.memberName(), zipPassword())
                           : LoadFileToStringW(path);
    if (isCrypto)
        DecryptCodStream(stream, key);
}

void SaveCodStream(const QString &path, QByteArray &stream, bool isCrypto, const QByteArray &key)
{
    if (stream.isEmpty())
        return;
    // The cipher comes before the archive, the reverse of the order in LoadCodStream.
    if (isCrypto)
        EncryptCodStream(stream, key);
    // An enciphered file holds a key or password digests (i.cod, k.cod): its owner's alone.
    const CodPathParts parts = SplitCodPath(path);
    if (parts.isZip())
        platform::writeZipMember(path, parts.memberName(), stream, zipPassword(), isCrypto);
    else
        SaveStringToFileW(stream, path, isCrypto);
}

// In <?xml version="1.0"?><DATAPACKET Ver="7"> the second "<" opens the root, the text after Ver=
// is "7" in quotes, and the result is 7. With Ver="-3" the SecondTag rule gives 0 and the
// DataPacketTag rule gives -3.
qint64 PacketVersion(const QByteArray &content, VerTag tag)
{
    try {
        qsizetype open = -1;
        if (tag == VerTag::SecondTag) {
            const qsizetype first = content.indexOf('<');
            open = first < 0 ? -1 : content.indexOf('<', first + 1);
        } else {
            open = content.indexOf("<DATAPACKET");
        }
        if (open < 0)
            return 0;
        // When the tag is never closed, the length -1 takes the rest of the content.
        const qsizetype close = content.indexOf('>', open);
        QByteArray root = content.mid(open + 1, close < 0 ? -1 : close - open - 1);
        // Line breaks are removed first, so a break between Ver= and its opening quote does not
        // hide the number.
        root.replace('\r', QByteArray()).replace('\n', QByteArray());
        const qsizetype at = root.indexOf("Ver=");
        if (at < 0)
            return 0;
        const QByteArray value = WordN(root.mid(at + 4), QByteArrayLiteral("\""), 1);
        // A number outside the int range, such as 2147483648, also fails the conversion and counts
        // as 0.
        bool ok = false;
        const int number = value.toInt(&ok, 10);
        if (!ok)
            return 0;
        return tag == VerTag::SecondTag && number < 0 ? 0 : number;
    } catch (...) {
        return 0;
    }
}

quint32 PacketVersion(const QByteArray &content)
{
    // The cast cannot wrap, as this rule never returns a negative number.
    return quint32(PacketVersion(content, VerTag::SecondTag));
}

void LoadCodPacket(const QByteArray &content, platform::ClientDataSet &ds, quint32 *Ver, bool isCrypto,
                   bool fixXmlFlag)
{
    // Taken from the content as it came, before fixXml cuts or rewrites anything.
    if (Ver)
        *Ver = PacketVersion(content);
    const QByteArray packet = fixXmlFlag ? fixXml(content) : content;
    // Each way out below must enable the controls once, or the views bound to the dataset would
    // stay frozen.
    ds.disableControls();
    try {
        ds.loadFromByteArray(packet);
        ds.open();
    } catch (const std::exception &e) {
        ds.enableControls();
        QString text = loadFailureText(isCrypto);
        if (Ver)
            text += QLatin1Char(' ') + platform::errorMessage(e);
        throw platform::Exception(text);
    } catch (...) {
        ds.enableControls();
        // What was thrown is no std::exception and carries no text to append, so with Ver given
        // the message ends in the space alone.
        throw platform::Exception(loadFailureText(isCrypto) + (Ver ? QStringLiteral(" ") : QString()));
    }
    ds.enableControls();
}

void LoadCodDataSet(const QString &path, platform::ClientDataSet &ds, bool isCrypto, const QByteArray &key,
                    bool fixXmlFlag)
{
    // LoadCodStream would only show a message for a missing file and return, and the empty content
    // would then go to the parser; callers of this function get an exception instead.
    if (!FileExistsW(path))
        throw platform::Exception(QStringLiteral("Cannot find specified file:") + path);
    QByteArray content;
    LoadCodStream(path, content, isCrypto, key);
    LoadCodPacket(content, ds, nullptr, isCrypto, fixXmlFlag);
}

void LoadCodDataSetVer(const QString &path, platform::ClientDataSet &ds, quint32 &Ver, bool isCrypto,
                       const QByteArray &key, bool fixXmlFlag)
{
    // Cleared before the checks, so the caller does not keep an earlier version when the file is
    // missing or cannot be read.
    Ver = 0;
    if (!FileExistsW(path))
        throw platform::Exception(QStringLiteral("Cannot find specified file."));
    QByteArray content;
    LoadCodStream(path, content, isCrypto, key);
    LoadCodPacket(content, ds, &Ver, isCrypto, fixXmlFlag);
}

void SaveCodDataSet(const QString &path, const platform::ClientDataSet &ds, bool isCrypto, const QByteArray &key,
                    std::optional<int> Ver)
{
    if (!ds.isActive())
        return;
    platform::PacketAttributes attributes;
    if (Ver)
        attributes.append({QStringLiteral("Ver"), QString::number(*Ver)});
    // Written through the cipher into the file as the packet is made.
    TCodFileWriter file(path, isCrypto, key);
    // A failed write reaches the packet writer only as -1, so its own exception would hide the
    // disk or key error stored in the file object.
    try {
        ds.saveToDevice(file, attributes);
    } catch (const std::exception &) {
        file.raiseFailure(); // the file's failure is why the packet could not be written
        throw;
    }
    // Reached only when the packet writer raised nothing; otherwise the writer's destructor
    // discards the partial file. A stored write failure that saveToDevice did not report is raised
    // here.
    file.commit();
}
