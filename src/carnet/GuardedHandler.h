#pragma once
// Every handler of the main program catches its own exceptions and writes them with
// WriteErrorEvent under its qualified name ("UsersForm.TfUsers.aAddUserExecute"); Guarded runs a
// handler's body that way.
#include "carnet/CommonCarnet.h"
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
