#pragma once
// The programs speak Russian whatever the desktop's locale: Qt's own dialogs and buttons (file,
// folder, print, page set-up and print preview dialogs, standard buttons) come from Qt's Russian
// translations, and the default locale is Russian, so dates and figures inside those dialogs read
// the same under any LANG.
class QCoreApplication;

namespace platform {

// Installs Qt's Russian translations from Qt's translations folder into the application and makes
// Russian the default locale. A missing translation file leaves Qt's English texts; never raises.
void useRussianInterface(QCoreApplication &app);

} // namespace platform
