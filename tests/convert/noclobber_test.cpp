/*
 * Runs a table of wanted paths through noclobberpath and checks that a path taken by a source or
 * an earlier output gets "_new", then "_new2" and so on, before its extension, while a free one
 * comes back unchanged.
 */
#include "convert/noclobber.h"

#include <gtest/gtest.h>

using convert::noclobberpath;

TEST(NoClobber, OutputsNeverLandOnInputsOrEarlierOutputs)
{
    // Paths match regardless of case and once "//" and ".." are resolved, yet the result keeps the
    // wanted spelling. A dot in a folder name or at the start of a file name begins no extension.
    const struct {
        const char *wanted;
        QStringList sources;
        QStringList written;
        const char *expected;
    } cases[] = {
        {"/out/a.pdf", {"/in/a.pdf"}, {}, "/out/a.pdf"},
        {"/in/a.pdf", {"/in/a.pdf"}, {}, "/in/a_new.pdf"},
        {"/in/A.PDF", {"/in/a.pdf"}, {}, "/in/A_new.PDF"},
        {"/in//sub/../a.pdf", {"/in/a.pdf"}, {}, "/in//sub/../a_new.pdf"},
        {"/out/a.pdf", {}, {"/out/a.pdf"}, "/out/a_new.pdf"},
        {"/out/a.pdf", {"/out/a_new.pdf"}, {"/out/a.pdf"}, "/out/a_new2.pdf"},
        {"/out/a.pdf", {"/out/a.pdf"}, {"/out/a_new.pdf", "/out/a_new2.pdf"}, "/out/a_new3.pdf"},
        {"/out/a.b.pdf", {"/out/a.b.pdf"}, {}, "/out/a.b_new.pdf"},
        {"/out/name", {"/out/name"}, {}, "/out/name_new"},
        {"/out.d/name", {"/out.d/name"}, {}, "/out.d/name_new"},
        {"/out/.hidden", {"/out/.hidden"}, {}, "/out/.hidden_new"},
        {"/out/a.pdf", {"/out/a.pdf.pdf"}, {"/out/b.pdf"}, "/out/a.pdf"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noclobberpath(QString::fromUtf8(c.wanted), c.sources, c.written),
                  QString::fromUtf8(c.expected))
            << c.wanted;
}
