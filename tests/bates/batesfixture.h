#pragma once
// What the Bates tests share: a folder of sources and one of copies, and the
// options of a run that stamps "BN" and six digits.

#include "bates/batesoptions.h"

#include <QColor>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace batestest
{

inline BatesOptions optionsWith(const QString &folder, const QString &corner = "Bottom Left",
                                qint64 handling = 0)
{
    BatesOptions o;
    o.mbstartingno = 1;
    o.mbnoofdigits = 6;
    o.mbprefix = "BN";
    o.mbalignment = corner;
    o.mbfonttype = "Helvetica";
    o.mbfontsize = 12;
    o.mbfontcolor = QColor(212, 251, 65);
    o.mbsavein = folder + "/";
    o.mbpagemanipulation = handling;
    return o;
}

class Folders : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString in(const QString &name) const { return dir.filePath("in/" + name); }
    QString out(const QString &name) const { return dir.filePath("out/" + name); }
    void SetUp() override
    {
        QDir(dir.path()).mkpath("in");
        QDir(dir.path()).mkpath("out");
    }
};

} // namespace batestest
