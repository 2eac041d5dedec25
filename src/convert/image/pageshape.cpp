#include "convert/image/pageshape.h"

#include "convert/image/naming.h"
#include "convert/tiffwriter.h"

namespace convert::image
{

using platform::pagehelper::Shape;

ResizeOptions resizeOptions(const RunOptions &o, const ImageRunPolicy &policy)
{
    ResizeOptions resize{o.mresizingmethod, o.mpercentage, o.mpapersize,
                         o.mpicwidth,       o.mpicheight,  o.mdotperinch};
    resize.paperInPoints = policy.paperInPoints;
    resize.downsizeZoom = policy.zoomOnDownsize ? o.mzoomfactor : 1;
    return resize;
}

namespace
{

// The shape the writer of an output name needs: a grey JPEG or PNG is the
// page converted to Grayscale8, a TIFF page is written by its compression's
// kind; anything else takes the colour page.
Shape writerShape(const QString &extension, const RunOptions &o)
{
    if (sameText(extension, QStringLiteral(".JPG")) || sameText(extension, QStringLiteral(".PNG")))
        return sameText(o.mjpegcolorspace, QStringLiteral("Grayscale")) ? Shape::Grey : Shape::Colour;
    if (sameText(extension, QStringLiteral(".TIF"))) {
        switch (tiffPageKind(int(o.mtiffcompression))) {
        case TiffPageKind::Bilevel:
            return Shape::Bilevel;
        case TiffPageKind::Grey:
            return Shape::Grey;
        case TiffPageKind::Colour:
            break;
        }
    }
    return Shape::Colour;
}

// The extension a colour or a grey page's output takes.
QString pageExtension(const RunOptions &o, bool colour)
{
    NamingInput naming;
    naming.mode = o.mimageformat;
    naming.colourFormat = o.cformat;
    naming.greyFormat = o.bformat;
    naming.pageIsColour = colour;
    return outputName(naming).extension;
}

// Whether a page's output name hangs on its colour: the custom format with a
// different format for colour and for grey pages.
bool namesHangOnColour(const RunOptions &o)
{
    return !sameText(pageExtension(o, true), pageExtension(o, false));
}

} // namespace

bool pageColourUsed(const RunOptions &o, SourceKind source)
{
    return source == SourceKind::Png || namesHangOnColour(o);
}

Shape pageShape(const ConversionRun &run, const ImageRunPolicy &policy, SourceKind source)
{
    const RunOptions &o = run.options;
    // Text recognition reads the page as it is; a PNG source's colour page
    // changes its TIFF compression, which only the colour page tells.
    if (sameText(o.mimageformat, modes::text) || source == SourceKind::Png || source == SourceKind::Unknown)
        return Shape::Colour;
    // A PDF page drawn at 72 dpi is resampled to its box in whole points.
    if (policy.pdfAt72 && source == SourceKind::Pdf)
        return Shape::Colour;
    // Stamps are drawn on the colour page, whichever pages their rule picks.
    if (!sameText(o.mtextalignment, QStringLiteral("None")) && !o.mtextcaption.trimmed().isEmpty())
        return Shape::Colour;
    if (!sameText(o.mwatermarkalignment, QStringLiteral("None")) && !run.watermark.isNull())
        return Shape::Colour;
    // A method that resizes says so for any page; one that does not leaves
    // every page at its own size, whatever that size is.
    if (planResize(1000, 1000, resizeOptions(o, policy), 72).reported)
        return Shape::Colour;
    // The output's kind must not hang on the colour test.
    if (namesHangOnColour(o))
        return Shape::Colour;
    return writerShape(pageExtension(o, true), o);
}

} // namespace convert::image
