#pragma once
// The fields of a multipart/form-data request body (MultipartFormData.h). Texts are ANSI (code page
// 1251 bytes).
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
