#pragma once
// The sample of real-world PDFs (damaged, fuzzed or oddly built, from the
// public test suites of PDF libraries) that lies beside the project, never in
// it: its folder, the files in it, and a test case's name for each. A table
// over them is listed before any test's environment is set, so the folder is
// found by the project's place at build time.

#include <QDir>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace realworldfaults
{

inline QString folder()
{
    return QDir::cleanPath(QStringLiteral(FOLVANE_PROJECT_DIR "/../shared/real-world-faults"));
}

inline QString path(const std::string &name)
{
    return folder() + u'/' + QString::fromStdString(name);
}

// Every PDF of the sample by name; one name that is no file when the sample
// is not there, so that a table still has a case that says so.
inline std::vector<std::string> files()
{
    std::vector<std::string> names;
    for (const QString &name : QDir(folder()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name))
        names.push_back(name.toStdString());
    if (names.empty())
        names.push_back("missing.pdf");
    return names;
}

// A case's name: the file's, without its ending, in letters and digits.
inline std::string caseName(const ::testing::TestParamInfo<std::string> &info)
{
    QString n = QString::fromStdString(info.param).section('.', 0, -2);
    n.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QStringLiteral("_"));
    return n.toStdString();
}

} // namespace realworldfaults
