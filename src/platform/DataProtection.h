#pragma once
// Protection of a secret the system must store and read back for the same user (the project
// system's password): AES-256-GCM under a random key of this user, kept in a file of the user's
// configuration folder that only the user may read (mode 0600), made on first use. A protected
// text is "P1:" followed by Base64 of nonce, cipher text and tag.
#include <QString>

namespace platform {

// The protected form of the text. Raises platform::Exception when the key cannot be made or read.
QString ProtectText(const QString &plain);

// The text behind a protected form; a text without the "P1:" prefix is taken as it stands (it was
// stored before protection). Raises platform::Exception for a form that does not decipher with
// this user's key (another user's, a damaged one, a lost key file).
QString UnprotectText(const QString &stored);

// Whether the text is in the protected form.
bool IsProtectedText(const QString &stored);

// The key file: <user config folder>/Brosquel/Pelmaro-protect.key
QString dataProtectionKeyPath();

} // namespace platform
