#pragma once
// The login, project-system login and about dialogs the programs share. Every text on them comes
// from the caller; in/out arguments are pre-filled from the variable and receive the entry when
// the dialog is confirmed. Each dialog runs through platform::dialogs().exec(), so tests script
// them by filling the widgets named below.
//
// Widget names:
//   login      "DlgLogin": lbPrompt, lbName, cbUserName (editable list of the users), lbPassword,
//              edPassword, btnOk, btnCancel
//   Oskam      "DlgOskamLogin": lbPrompt, lbExpertLogin, edExpertLogin, lbExpertPassword,
//              edExpertPassword, lbOwnerLogin, edOwnerLogin, lbProjectNumber, edProjectNumber,
//              lbHint, btnOk, btnCancel
//   about      "DlgAbout": lbTitle, lbVersion, lbDescription, lbSupport, btnOk
#include <QString>
#include <QStringList>

class QWidget;

namespace platform {

// The login: 1 when confirmed (userName and password then hold the chosen name and the typed
// password), 0 otherwise. parent may be null (the main window is used when there is one).
int ShowDlgLogin(QWidget *parent, const QStringList &userNames, QString &userName, QString &password,
                 const QString &caption, const QString &prompt, const QString &nameLabel,
                 const QString &passwordLabel, const QString &okText, const QString &cancelText,
                 const QString &passwordChar);

// The project-system login: 1 when confirmed (the four in/out texts then hold the entries), 0
// otherwise. It is confirmed only with all four entries filled and free of commas (OK stays
// disabled until then; lbHint says why).
int ShowDlgOskamLogin(QString &expertLogin, QString &expertPassword, QString &ownerLogin,
                      QString &projectNumber, const QString &caption, const QString &prompt,
                      const QString &expertLoginLabel, const QString &expertPasswordLabel,
                      const QString &okText, const QString &cancelText, const QString &passwordChar,
                      const QString &ownerLoginLabel, const QString &projectNumberLabel);

// The about box: the product title, the version line, the program's description and the support
// contact, closed by one button. Returns 1.
int ShowDlgAbout(QWidget *parent, const QString &caption, const QString &versionLine,
                 const QString &description, const QString &supportText, const QString &buttonText);

// The support contact of this installation (settings "About/Support"); empty when not set.
QString supportContactText();

} // namespace platform
