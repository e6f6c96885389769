#pragma once
// Opening a local file (a help page, a saved document) with the desktop's program for its kind.
// Qt's own openUrl reports success as soon as the desktop's opener has started, even when that
// opener then finds no program for the file; this one waits for the opener's answer without
// blocking and reports a failure to the caller.
#include <QString>

#include <functional>

namespace platform {

// Starts the desktop's opener (xdg-open) for the file. False at once when there is no opener or it
// cannot be started; otherwise true, and failed() runs later from the event loop when the opener
// ends reporting that the file could not be opened.
bool openLocalFile(const QString &path, const std::function<void()> &failed);

} // namespace platform
