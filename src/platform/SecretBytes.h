#pragma once
#include <QByteArray>

#include <utility>

namespace platform {

// Key material that is wiped from memory when it goes out of scope.
class SecretBytes
{
public:
    explicit SecretBytes(QByteArray bytes) : bytes_(std::move(bytes)) {}
    ~SecretBytes();
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    const QByteArray &bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

} // namespace platform
