// The worker's readers of the server's answers: the error answer and the hello document.
#include "FuzzSupport.h"

#include "platform/ProgramFolder.h"
#include "worker/CentralServerClient.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// The same bytes go to both readers, each in a try block of its own, so an error answer that
// throws does not keep the hello document from being read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    static QTemporaryDir folder;
    // Runs on the first input only, and must come before dataFolder() is asked for below.
    static const bool made = (QDir(folder.path()).mkpath(QStringLiteral("data")),
                              platform::setProgramFolder(folder.path()), true);
    (void)made;
    const QByteArray answer = fuzz::bytes(data, size);
    try {
        TCentralServerClient::GetErrorFromServer(QString::fromUtf8(answer));
    } catch (const platform::Exception &) {
    }
    QFile hello(platform::dataFolder() + QStringLiteral("/hello.xml"));
    if (hello.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        hello.write(answer);
        // Closed first so that the bytes are in the file when CheckHello runs.
        hello.close();
        try {
            TCentralServerClient::CheckHello(QStringLiteral("fuzz"), size % 2 == 0);
        } catch (const platform::Exception &) {
        }
    }
    return 0;
}
