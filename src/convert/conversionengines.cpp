#include "convert/conversionrun.h"

#include "convert/image/imagerun.h"
#include "pdf/pdfrun.h"

namespace convert
{

ConversionEngines builtInEngines()
{
    // An engine joins the table here once it stands.
    ConversionEngines engines;
    engines.processall = [](const ConversionRun &run, RunState &state) {
        image::processall(run, state, ImageRunPolicy::current());
    };
    engines.processallpdf = [](const ConversionRun &run, RunState &state) {
        pdfoutput::processallpdf(run, state, pdf::PdfRunPolicy::current());
    };
    return engines;
}

} // namespace convert
