#include "convert/conversionrun.h"

#include "pdf/pdfrun.h"

namespace convert
{

ConversionEngines builtInEngines()
{
    // An engine joins the table here once it stands.
    ConversionEngines engines;
    engines.processallpdf = pdfoutput::processallpdf;
    return engines;
}

} // namespace convert
