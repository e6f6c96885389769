// The current session: the innermost one alive.
#include "carnet/Session.h"

#include <QtGlobal>

namespace {

TSession *current = nullptr;

} // namespace

TSession::TSession() : previous_(current)
{
    current = this;
}

// The delegated constructor has already made this session current when the identity is set.
TSession::TSession(const TWorkstationIdentity &identity) : TSession()
{
    identity_ = identity;
}

TSession::~TSession()
{
    // Ending an outer session first would leave the inner one with a previous_ that points to a
    // destroyed object.
    if (current != this)
        qFatal("~TSession(): sessions must end in the reverse order of their creation");
    current = previous_;
}

TSession &Session()
{
    if (!current)
        qFatal("Session(): the run state was used with no session in place (create a TSession first)");
    return *current;
}
