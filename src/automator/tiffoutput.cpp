#include "automator/tiffoutput.h"

namespace automator
{

TiffWriter applicationTiffWriter()
{
    // Until the multipage writer stands, every PDF stays where it is and says why.
    return
        [](const platform::PdfDocument &, const QString &, const TiffRequest &, const std::atomic<bool> &) {
            TiffWriteResult result;
            result.error = QStringLiteral("TIFF writing is not available in this version");
            return result;
        };
}

} // namespace automator
