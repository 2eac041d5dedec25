#pragma once

// Whether a PDF draws any inline picture ("BI … ID … EI" inside a content
// stream), found without parsing its content.
//
// Moving inline pictures out into picture objects (so that they can be
// re-encoded like the others) means tokenizing every content stream, which
// libqpdf does at about a thousand instructions a byte: a few megabytes of
// compressed drawing that unpack to a hundred megabytes take it minutes. Most
// files hold no inline picture at all, and looking for the operator in the
// unpacked bytes costs what unpacking costs. A "BI" inside a string or a
// name part may be taken for the operator: the answer then errs on the side
// of tokenizing, never of missing a picture.
//
// Threads: any, several at once on different documents. Nothing throws.

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>

namespace qpdfencryptor
{

// Follows unpacked content bytes, one write after another, and tells whether
// an inline picture's "BI" operator stood among them.
class InlineImageFinder : public Pipeline
{
public:
    InlineImageFinder();
    void write(unsigned char const *data, size_t length) override;
    // The end of one stream is the end of a token: a "BI" at the very end counts.
    void finish() override;
    bool found() const { return m_found; }

private:
    enum class State { Boundary, Word, B, BI };
    void step(unsigned char c);
    State m_state = State::Boundary;
    bool m_found = false;
};

// Whether a page's content or any form picture of the file may draw an inline
// picture. True as well when a stream cannot be unpacked: its pages are left
// to the tokenizer, which knows what to do with a damaged stream. Call only
// on a file whose streams were measured to unpack within a budget: each
// stream is unpacked again here (into the finder, never held).
bool mayDrawInlineImages(QPDF &pdf);

} // namespace qpdfencryptor
