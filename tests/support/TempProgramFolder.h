#pragma once
// A throw-away program folder (with data/, DownLoad/, send/) made current for one test.
//
// A test program that uses it (or CarnetFixture, or fixturePath) also gets a temporary home: HOME
// and the XDG data, config, cache and state folders point into one temporary folder from before
// main to the end of the run, so the layout store, the registry store and QStandardPaths' test
// mode never write into the folders of the person running the tests. A test may still point them
// elsewhere for itself.
#include <QTemporaryDir>
#include <QString>

class TempProgramFolder
{
public:
    TempProgramFolder();
    ~TempProgramFolder();
    QString path() const { return dir_.path(); }
    QString data() const { return dir_.path() + QStringLiteral("/data"); }
    // Copies a file from tests/fixtures into data/ (or another sub-folder) and returns its path.
    QString addFixture(const QString &fixture, const QString &subFolder = QStringLiteral("data"));

private:
    QTemporaryDir dir_;
};

// Path of a file under tests/fixtures in the source tree.
QString fixturePath(const QString &name);
