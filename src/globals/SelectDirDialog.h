#pragma once
// A non-visual folder picker: Execute() asks the user for a folder through the dialog provider
// (platform::dialogs().selectFolder) and keeps the answer in Directory().
//
// The browse flags are kept for the callers that set them; the Linux folder picker always
// returns a file-system folder, so they change nothing in what the user sees.
//
// Directory() holds the path exactly as chosen. A caller that stores it in a code-page-1251
// field checks it first (platform::representableInCp1251): a path silently turned into "?" would
// name a folder that does not exist.
#include <QFlags>
#include <QObject>
#include <QString>

enum class TulFlag : quint8 {
    sRETURNONLYFSDIRS = 0x01,   // browse flag 0x0001
    sDONTGOBELOWDOMAIN = 0x02,  // 0x0002
    sSTATUSTEXT = 0x04,         // 0x0004
    sRETURNFSANCESTORS = 0x08,  // 0x0008
    sBROWSEFORCOMPUTER = 0x10,  // 0x1000
    sBROWSEFORPRINTER = 0x20,   // 0x2000
    sBROWSEINCLUDEFILES = 0x40, // 0x4000
};
Q_DECLARE_FLAGS(TulFlags, TulFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TulFlags)

class TSelectDirDialog : public QObject
{
    Q_OBJECT
public:
    explicit TSelectDirDialog(QObject *owner = nullptr);

    // The text shown above the folder tree.
    QString Caption() const { return caption_; }
    void setCaption(const QString &caption) { caption_ = caption; }

    TulFlags ulFlags() const { return flags_; }
    void setUlFlags(TulFlags flags) { flags_ = flags; }
    // The shell's browse flags of a set: bits 0-3 stay, bits 4-6 become bits 12-14.
    static quint32 BrowseFlags(TulFlags flags);

    // The folder of the last Execute(), empty when it was cancelled.
    QString Directory() const { return directory_; }

    // Asks for a folder, starting at startFolder (empty: the picker's own start). True when one
    // was chosen.
    bool Execute(const QString &startFolder = QString());

private:
    QString caption_;
    QString directory_;
    TulFlags flags_;
};
