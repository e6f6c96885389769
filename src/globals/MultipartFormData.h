#pragma once
// A read-only stream that produces a multipart/form-data request body from a list of fields.
// Texts are ANSI (code page 1251 bytes) and go into the body as they are.
#include <QByteArray>
#include <QIODevice>
#include <QList>

#include <memory>
#include <vector>

// One field of the form: a name and a value text, or content (a stream or a list of lines),
// sent as a file when it has a file name.
class TFormDataField
{
public:
    TFormDataField() = default;
    ~TFormDataField();
    TFormDataField(const TFormDataField &) = delete;
    TFormDataField &operator=(const TFormDataField &) = delete;

    QByteArray FieldName;
    QByteArray FieldValue;
    QByteArray FileName; // a folder in front of the name is not sent
    QByteArray ContentType;

    // Content read from a stream (from its start when it can seek); owned: freed with the field.
    void SetContentStream(QIODevice *stream, bool owned);
    // Content made of lines, each sent with a line end.
    void SetContentLines(const QList<QByteArray> &lines);

    QIODevice *ContentStream() const { return stream_; }
    const QList<QByteArray> &ContentLines() const { return lines_; }
    bool HasContent() const { return stream_ || hasLines_; }

private:
    void ReleaseContent();

    QIODevice *stream_ = nullptr;
    bool ownsStream_ = false;
    QList<QByteArray> lines_;
    bool hasLines_ = false;
};

class TFormDataFields
{
public:
    TFormDataField &Add(const QByteArray &name, const QByteArray &value = QByteArray());
    // A file field with streamed content.
    TFormDataField &AddFile(const QByteArray &name, const QByteArray &fileName, const QByteArray &contentType,
                            QIODevice *content, bool owned);
    int Count() const { return int(items_.size()); }
    TFormDataField &Item(int index) { return *items_.at(size_t(index)); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TFormDataField>> items_;
};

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
