#pragma once
// A throw-away program folder (with data/, DownLoad/, send/) made current for one test.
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
