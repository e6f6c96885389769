#pragma once
// A read-only stream that produces a multipart/form-data request body from a list of fields.
// Texts are ANSI (code page 1251 bytes) and go into the body as they are.
#include "globals/FormDataFields.h"

#include <QByteArray>
#include <QIODevice>

class TMultiPartFormDataStream : public QIODevice
{
public:
    // The boundary is made from the current time; the stream is open for reading.
    TMultiPartFormDataStream();
    ~TMultiPartFormDataStream() override;

    const QByteArray &Boundary() const { return boundary_; }
    // "multipart/form-data; boundary=" + the boundary
    QByteArray ContentType() const;
    TFormDataFields &Fields() { return fields_; }

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    // Only the start: the body is produced again from the first field.
    bool seek(qint64 pos) override;
    bool reset() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override; // refused: 0 bytes

private:
    // Queues the next part (or the closing line); false when everything was produced.
    bool ProduceNext();

    QByteArray boundary_;
    TFormDataFields fields_;
    int field_ = -1;      // field being produced; Count(): the closing line
    QByteArray pending_;  // bytes produced and not yet read
    qsizetype pendingPos_ = 0;
    QIODevice *streaming_ = nullptr; // content being copied after pending_
    bool finished_ = false;
};
