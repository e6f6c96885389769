#pragma once
// Base of the system's exceptions: an error with a (Russian or English) message text.
#include <QByteArray>
#include <QString>

#include <exception>

namespace platform {

class Exception : public std::exception
{
public:
    explicit Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}
    const QString &message() const noexcept { return message_; }
    const char *what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

// A value outside its allowed range (an index, a date before the epoch, a number too large).
class ERangeError : public Exception
{
public:
    using Exception::Exception;
};

// A text that does not convert to the asked type ("'x' is not a valid integer value").
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// The message of any exception as text: ours carry their message as UTF-8 in what().
inline QString errorMessage(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Declares an exception class derived from platform::Exception (or another base).
#define PELMARO_EXCEPTION(Name, Base)                                                              \
    class Name : public Base                                                                       \
    {                                                                                              \
        using base_type = Base;                                                                    \
                                                                                                   \
    public:                                                                                        \
        using base_type::base_type;                                                                \
    }

} // namespace platform
