// What a page's drawing asks of the renderer, read without drawing it: the
// samples of every picture and mask it draws and the forms it draws, each
// time it draws them (a form drawn many times multiplies its own), inline
// pictures too; nothing taken from comments, strings or a picture's data.
// The pictures here hold no data at all: they are measured by what they
// say, never unpacked.

#include "support/pdfbombs.h"

#include "platform/unpackmeasure.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The page's resources name every picture and form by what it holds; the
// forms' own streams are as written here.
const QByteArray kDrawsPictureTwice = "/Im Do /Im Do";
const QByteArray kDrawsFormThrice = "/F Do /F Do /F Do";
const QByteArray kDrawsItself = "/S Do /Im Do";
const QByteArray kUsesPageResources = "/Im Do";

QByteArray document(const QByteArray &content)
{
    using pdfbombs::Writer;
    const auto picture = [](int width, int height, const QByteArray &more = {}) {
        return Writer::stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) +
                                  " /Height " + QByteArray::number(height) +
                                  " /ColorSpace /DeviceGray /BitsPerComponent 8 " + more,
                              {});
    };
    const auto form = [](const QByteArray &body, const QByteArray &resources) {
        return Writer::stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + resources, body);
    };
    Writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /XObject "
                "<< /Im 5 0 R /Ims 6 0 R /Imm 8 0 R /Imk 10 0 R /F 11 0 R /G 12 0 R /S 13 0 R /P 14 0 R "
                "/Slide 15 0 R >> >> >>");
    w.object(4, Writer::stream({}, content));
    w.object(5, picture(10, 20));
    w.object(6, picture(2, 2, "/SMask 7 0 R"));
    w.object(7, picture(1000, 10));
    w.object(8, picture(3, 3, "/Mask 9 0 R"));
    w.object(9, picture(5, 5, "/ImageMask true"));
    w.object(10, picture(3, 3, "/Mask [0 10]"));
    w.object(11, form(kDrawsPictureTwice, "/Resources << /XObject << /Im 5 0 R >> >>"));
    w.object(12, form(kDrawsFormThrice, "/Resources << /XObject << /F 11 0 R >> >>"));
    w.object(13, form(kDrawsItself, "/Resources << /XObject << /S 13 0 R /Im 5 0 R >> >>"));
    w.object(14, form(kUsesPageResources, {}));
    w.object(15, picture(2, 2, "/SMask 16 0 R"));
    w.object(16, picture(34862, 4332));
    return w.withTable();
}

unpackmeasure::PageDrawing measured(const QByteArray &content, qint64 limit = 1 << 20)
{
    auto pdf = std::make_shared<QPDF>();
    const QByteArray bytes = document(content);
    pdf->processMemoryFile("page", bytes.constData(), size_t(bytes.size()));
    return unpackmeasure::measurePageDrawing(pdf->getAllPages().front(), limit);
}

TEST(PageDrawing, CountsEachPictureMaskAndFormEachTimeItIsDrawn)
{
    const double slide = 4 + 34862.0 * 4332;
    const struct {
        const char *name;
        QByteArray content;
        double samples;
        double forms;
    } cases[] = {
        {"a picture", "/Im Do", 200, 0},
        {"drawn three times", "/Im Do q 1 0 0 1 5 5 cm /Im Do Q\n/Im Do", 600, 0},
        {"a soft mask", "/Ims Do", 4 + 10000, 0},
        {"a mask picture", "/Imm Do", 9 + 25, 0},
        {"a mask of colours", "/Imk Do", 9, 0},
        {"forms within forms multiply", "/G Do /G Do", 2 * 3 * 2 * 200, 2 * (1 + 3)},
        {"a form that draws itself is drawn once", "/S Do", 200, 1},
        {"a form without resources draws with the page's", "/P Do", 200, 1},
        {"a name with an escape", "/I#6d Do", 200, 0},
        {"names that are no picture", "/Nothing Do /Im", 0, 0},
        {"an operand between", "/Im 1 Do", 0, 0},
        {"comments and strings", "% /Im Do\n(/Im Do \\) /Im Do (nested) /Im Do) <2F496D20446F>", 0, 0},
        {"a dictionary and an array before", "/Tag << /Im 1 >> BDC [/Im] pop /Im Do EMC", 200, 0},
        {"inline pictures, their data unread",
         "BI /W 30 /H 40 /CS /G /BPC 8 ID " + QByteArray(1, '\0') +
             "/Im Do EIx EI /Im Do BI /Width 7 /Height 3 ID 0 EI",
         1200 + 200 + 21, 0},
        {"sixty draws of a slide's masked picture", "/Slide Do " + QByteArray("/Slide Do\n").repeated(59),
         60 * slide, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const unpackmeasure::PageDrawing drawing = measured(c.content);
        EXPECT_TRUE(drawing.fits);
        EXPECT_DOUBLE_EQ(drawing.samplesDrawn, c.samples);
        EXPECT_DOUBLE_EQ(drawing.formsDrawn, c.forms);
    }
}

// The bytes of the drawing are the content's and each form's, once however
// often drawn; past the limit the drawing does not fit.
TEST(PageDrawing, CountsTheBytesOfContentAndFormsOnceAgainstTheLimit)
{
    const QByteArray content = "/G Do /G Do /S Do";
    const qint64 bytes = content.size() + kDrawsPictureTwice.size() + kDrawsFormThrice.size() +
                         kDrawsItself.size() + kUsesPageResources.size();
    const unpackmeasure::PageDrawing within = measured(content, bytes);
    EXPECT_TRUE(within.fits);
    EXPECT_EQ(within.drawingBytes, bytes);
    EXPECT_FALSE(measured(content, bytes - 1).fits);
}

} // namespace
