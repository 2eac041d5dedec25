#pragma once

// Where the earlier PDF output run differs from the current one, as named
// switches of the one run. Start runs the current policy; the earlier run of
// the window runs the earlier one. Every other step, and every check the run
// makes on its inputs and outputs, is the same under both.

namespace pdf
{

struct PdfRunPolicy {
    // A picture row's page is the picture at the size its resolution gives,
    // in points, scaled as a page by the resizing method and never resampled
    // (a JPEG keeps its own bytes); otherwise the picture is resized in
    // pixels and laid one point per pixel.
    bool picturesAsPages = false;
    // A PDF row's single-page outputs keep the entries of the source's
    // document information that the save does not set (its dates).
    bool singlePageInfo = false;
    // A PDF row's one-file output is a new document; otherwise it opens as
    // its source does (page layout, page mode, viewer preferences, language).
    bool oneFileNewDocument = false;

    bool operator==(const PdfRunPolicy &) const = default;

    static constexpr PdfRunPolicy current() { return {}; }
    static constexpr PdfRunPolicy earlier() { return {true, true, true}; }
};

} // namespace pdf
