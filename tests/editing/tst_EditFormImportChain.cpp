// One whole run of the project system's import: the editor's login dialog, the real worker
// (hello, then the project request with the password on its stdin) against the local HTTPS test
// server, and the editor filled from the stored project document.
#include "editing/EditForm.h"
#include "editing/EditView.h"

#include "carnet/HelpLine.h"
#include "editing/EditFormGoods.h"
#include "platform/RichEdit.h"

#include "carnet/ShellTestEnv.h"
#include "support/TestCertificates.h"
#include "support/TestFiles.h"
#include "support/TlsTestServer.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

const QByteArray kProject = QStringLiteral(
    "<project><row language=\"1033\" holder=\"Chain Holder\" sumText=\"one hundred\" ingoingCountriesCount=\"2\">"
    "<uGoodsList><commodity itemOrder=\"1\" description=\"Projector\" itemCount=\"1\" weight=\"3,5\" cost=\"900\" "
    "country=\"JP\"/></uGoodsList></row></project>").toUtf8();

// The body is a QByteArray, so Content-Length counts bytes, as HTTP requires, and not characters.
QByteArray answer(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// The single slot needs its steps in order: the server listens, the shell opens, the worker and
// its settings are put in place, and then the import starts. The import ends in the worker's
// process, so the slot waits for the action to come back before it looks at the requests, the
// stored file and the editor's fields.
class tst_EditFormImportChain : public QObject
{
    Q_OBJECT

private slots:
    void projectSystemFillsTheEditor()
    {
        const QString worker = qEnvironmentVariable("PELMARO_BINARY_DIR") + QStringLiteral("/src/worker/Tamblor");
        if (!QFile::exists(worker))
            QSKIP("the worker is not built");
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        QTemporaryDir certs;
        QVERIFY(makeTestCertificate(certs.path(), "server", "/CN=localhost", "DNS:localhost,IP:127.0.0.1"));
        // The handler captures this by reference because the port is known only once the server
        // listens. The hello answer is built per request and so carries the value assigned below;
        // a capture by value would send 0.
        quint16 port = 0;
        TlsTestServer server(certs.path() + "/server.pem", certs.path() + "/server.key",
                             [&port](const TlsTestRequest &request) {
                                 // The query is cut off before the comparison, so the project
                                 // request matches whatever parameters it carries. Hello names the
                                 // path as "/proj/get/", yet the request is expected at
                                 // "/proj/get", without the last slash.
                                 const QByteArray path = request.target.split('?').first();
                                 if (path == "/base/sync/hello")
                                     return answer("<hello><exchangeProtocol version=\"2\"/><oskam host=\"127.0.0.1\" "
                                                   "port=\"" + QByteArray::number(port) + "\" path=\"/proj/get/\"/></hello>");
                                 if (path == "/proj/get")
                                     return answer(kProject);
                                 return QByteArray("HTTP/1.1 404 X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                             });
        QVERIFY(server.isListening());
        port = server.serverPort();

        ShellTestEnv shell(QStringLiteral("Петров"), 2);
        shell.open();
        RegisterEditView(*shell.main, DM->Services());
        // The worker beside the program, the identity naming the test server, its certificate trusted.
        const QString folder = shell.fx.folder.path();
        QVERIFY(QFile::copy(worker, folder + "/Tamblor"));
        // The worker has to be executable by its owner in the temporary folder, since it is
        // started from there.
        QVERIFY(QFile::setPermissions(folder + "/Tamblor", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        shell.fx.writeIdentity(1, true, QStringLiteral("https://127.0.0.1/base/"), port);
        // The old settings are read in full while the argument is built, before the file is
        // written, so the new section is added to them instead of replacing them.
        QVERIFY(writeTestFile(shell.fx.dataFile("settings.ini"),
                              readTestFile(shell.fx.dataFile("settings.ini")) + "\n[Https]\nCaFile="
                                  + certs.path().toUtf8() + "/server.pem\n"));

        fList->aNewExecute();
        QCoreApplication::processEvents();
        auto *edit = qobject_cast<TfEdit *>(shell.main->View(QStringLiteral("fEdit")));
        QVERIFY(edit);
        // The answer is queued before the action runs, as the dialog opens inside it. The blank
        // and the "&" in the password are there to test the escaping in the query.
        shell.fx.dialogs.answerDialog([](QDialog *d) {
            d->findChild<QLineEdit *>("edExpertLogin")->setText("expert one");
            d->findChild<QLineEdit *>("edExpertPassword")->setText("pa ss&word");
            d->findChild<QLineEdit *>("edOwnerLogin")->setText("owner");
            d->findChild<QLineEdit *>("edProjectNumber")->setText("77");
            return QDialog::Accepted;
        });
        edit->aDownLoadOskam2Execute();
        // A disabled action right after the call shows that the import is still running; its
        // return to enabled marks the end, and the status text then tells how it ended.
        QVERIFY(!edit->aDownLoadOskam2->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(edit->aDownLoadOskam2->isEnabled(), 60000);
        QCOMPARE(StatusText(), QStringLiteral("Загрузка завершена"));

        QCOMPARE(server.requests.size(), 2);
        QVERIFY(server.requests[0].target.startsWith("/base/sync/hello"));
        const QByteArray project = server.requests[1].target;
        QVERIFY2(project.startsWith("/proj/get?xoqNumber=123&armNumber=1&authKey="), project);
        // The expert's name is the shell's user in percent-encoded UTF-8. "pa ss&word" must arrive
        // as "pa%20ss%26word": a bare "&" would end the password and start another parameter.
        QVERIFY2(project.contains("&expertName=%D0%9F%D0%B5%D1%82%D1%80%D0%BE%D0%B2&expertLogin=expert%20one"
                                  "&expertPassword=pa%20ss%26word&projectOwnerLogin=owner&projectId=77"),
                 project);
        QCOMPARE(readTestFile(shell.fx.dataFile("serv.xml")), kProject);

        QCOMPARE(edit->RichEditHN->toPlainText(), QStringLiteral("Chain Holder"));
        QCOMPARE(edit->MaskCountCountryInput->text(), QStringLiteral("2"));
        QCOMPARE(edit->GoodsPage->cdsD.RecordCount(), 1);
        QCOMPARE(edit->GoodsPage->cdsD.At(1).f4Weight.toDouble(), 3.5);
        // The imported values count as unsaved changes in the editor.
        QVERIFY(edit->IsModified());
    }
};

QTEST_MAIN(tst_EditFormImportChain)
#include "tst_EditFormImportChain.moc"
