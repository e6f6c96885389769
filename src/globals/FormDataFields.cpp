/*
 * Builds the list of form fields and manages the lifetime of their content. A field holds either a
 * stream or lines, and setting one releases the other.
 */
#include "globals/FormDataFields.h"

TFormDataField::~TFormDataField()
{
    ReleaseContent();
}

void TFormDataField::ReleaseContent()
{
    if (ownsStream_)
        delete stream_;
    stream_ = nullptr;
    ownsStream_ = false;
    lines_.clear();
    hasLines_ = false;
}

void TFormDataField::SetContentStream(QIODevice *stream, bool owned)
{
    // Releasing first would delete an owned stream that is about to be kept.
    if (stream == stream_) {
        ownsStream_ = owned;
        return;
    }
    ReleaseContent();
    stream_ = stream;
    ownsStream_ = stream && owned;
}

void TFormDataField::SetContentLines(const QList<QByteArray> &lines)
{
    ReleaseContent();
    lines_ = lines;
    // Lets an empty list still count as content.
    hasLines_ = true;
}

TFormDataField &TFormDataFields::Add(const QByteArray &name, const QByteArray &value)
{
    // Each field is allocated separately, so returned references survive growth of the vector and
    // end with Clear.
    items_.push_back(std::make_unique<TFormDataField>());
    TFormDataField &field = *items_.back();
    field.FieldName = name;
    field.FieldValue = value;
    return field;
}

TFormDataField &TFormDataFields::AddFile(const QByteArray &name, const QByteArray &fileName,
                                         const QByteArray &contentType, QIODevice *content, bool owned)
{
    TFormDataField &field = Add(name);
    field.FileName = fileName;
    field.ContentType = contentType;
    field.SetContentStream(content, owned);
    return field;
}
