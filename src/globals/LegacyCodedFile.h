#pragma once
// Reader of the earlier generation's data files: the same optional zip container and the same
// dataset packets with a Ver attribute as the coded data files (CodedFile.h), but enciphered with
// triple DES in the layout of the LockBox 2 library (platform/LegacyTripleDes.h). It only reads;
// the data module falls back to it when the current reader fails.
//
// The default key text and the zip password come from eight installation settings
// DataFiles/TransformKey1 .. DataFiles/TransformKey8 (whole numbers): the key text is all eight in
// upper-case hexadecimal (at least two digits each) in that order; the zip password is the second
// number's digits followed by the first's. They are read when needed, so a missing setting shows
// as a failed load rather than as a failure to create the reader.
//
// As with the coded data files, an empty key text selects the default key text: callers reading a
// file enciphered with the chamber key must refuse an empty chamber key themselves.
#include "globals/CodedFile.h"
#include "platform/ClientDataSet.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// Packet formats of a client dataset. Loading does not depend on it: the reader recognises the
// packet itself.
enum TDataPacketFormat { dfBinary, dfXML, dfXMLUTF8 };

class TbqTransformSource : public QObject
{
    Q_OBJECT
public:
    explicit TbqTransformSource(QObject *owner = nullptr);

    // Whether the file content is enciphered; true after construction.
    bool isCrypto() const { return isCrypto_; }
    void setIsCrypto(bool value) { isCrypto_ = value; }
    TDataPacketFormat FileFormat() const { return fileFormat_; }
    void setFileFormat(TDataPacketFormat value) { fileFormat_ = value; }
    // Set by every load from the path's extension (exactly "zip").
    bool isZip() const { return isZip_; }
    // The zip password. Raises platform::ESettingError when a setting is missing.
    QByteArray ZipPass() const;

    // Fills the stream with the plain content. A missing file shows
    // "Файл данных не найден:\r<path>\rСоздан новый." (information, OK) and leaves the stream as
    // it was. Errors of the archive and of the cipher propagate.
    void LoadStream(const QString &path, QByteArray &stream, const QByteArray &key);

    // Load and open the dataset, with the texts and rules of LoadCodDataSet / LoadCodDataSetVer;
    // isCrypto chooses the failure text.
    void LoadDataSet(const QString &path, platform::ClientDataSet &ds, const QByteArray &key, bool fixXml);
    void LoadDataSetVer(const QString &path, platform::ClientDataSet &ds, quint32 &Ver, const QByteArray &key,
                        bool fixXml);

private:
    QByteArray defaultKey() const;

    bool isCrypto_ = true;
    TDataPacketFormat fileFormat_ = dfBinary;
    bool isZip_ = false;
    CodPathParts lastPath_;
};
