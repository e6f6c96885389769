#pragma once
// Every handler of the main program catches its own exceptions and writes them with
// WriteErrorEvent under its qualified name ("UsersForm.TfUsers.aAddUserExecute"); Guarded runs a
// handler's body that way.
#include "carnet/CommonCarnet.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QString>

#include <exception>

// Runs body; an exception is written under place and swallowed. False when one was caught.
template <typename Body>
bool Guarded(const QString &place, Body &&body)
{
    try {
        body();
        return true;
    } catch (const std::exception &e) {
        WriteErrorEvent(place, platform::errorMessage(e));
    } catch (...) {
        WriteErrorEvent(place, QStringLiteral("unknown exception"));
    }
    return false;
}

// The same for work the user waits on (long work off the window's thread, whose end he expects to
// see): the failure is also shown, "произошла ошибка: " and the message, in a message box.
template <typename Body>
bool GuardedShown(const QString &place, Body &&body)
{
    QString message;
    const bool done = Guarded(place, [&] {
        try {
            body();
        } catch (const std::exception &e) {
            message = platform::errorMessage(e);
            throw;
        }
    });
    if (!done)
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("произошла ошибка: ")
                                  + (message.isEmpty() ? QStringLiteral("unknown exception") : message));
    return done;
}
