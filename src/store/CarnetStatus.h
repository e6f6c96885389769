#pragma once
// The values of column STATUS of Ccod: what a carnet is in the register. Every writer and every
// statement that picks carnets by status uses these.

namespace store {

enum TCarnetStatus : int {
    csProject = 6,  // the only status that may be edited, deleted or issued
    csIssued = 7,
    csOverdue = 8,  // issued and not returned by its validity end
    csReturned = 9,
    csSpoiled = 10, // its number is free again
};

} // namespace store
