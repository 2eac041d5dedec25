#pragma once
// Which behaviour the image conversion run follows where its earlier form
// worked otherwise. Every switch names one place of the run; `current()` is
// what Start runs, `earlier()` the earlier form, which only the window's
// processallorg() asks for. A switch never turns off a safety of the run
// (checked writes, Stop, no output over a source, status lines for pages that
// give no picture): those hold under both.

namespace convert
{

struct ImageRunPolicy {
    // PDF pages are drawn at 72 dpi whatever the run's resolution and zoom;
    // the page's size is its page box in points cut toward zero.
    bool pdfAt72 = false;
    // Only PDF pages are resized; pictures keep their size under every method.
    bool resizePdfOnly = false;
    // "By Paper Size" takes the paper's points as pixels.
    bool paperInPoints = false;
    // The zoom factor multiplies the "Downsize By Pixels" target.
    bool zoomOnDownsize = false;
    // A page that gives no picture reports its page line, then the load error
    // line, instead of "Unable to Extract Page n".
    bool lateMissingPage = false;
    // A colour PNG page under a CCITT compression is cut to black and white
    // before it is written as colour LZW.
    bool thresholdFirst = false;
    // A multipage page with neither a copyright option nor a source copyright
    // carries the Copyright " ".
    bool blankCopyright = false;
    // A text file's status line names its full path.
    bool textLinePath = false;

    static ImageRunPolicy current() { return {}; }
    static ImageRunPolicy earlier()
    {
        ImageRunPolicy policy;
        policy.pdfAt72 = true;
        policy.resizePdfOnly = true;
        policy.paperInPoints = true;
        policy.zoomOnDownsize = true;
        policy.lateMissingPage = true;
        policy.thresholdFirst = true;
        policy.blankCopyright = true;
        policy.textLinePath = true;
        return policy;
    }
};

} // namespace convert
