#pragma once
// The pages of an opened PDF as a PDF reader shows them, read with libqpdf.
//
// libqpdf's own walk of the page tree gives up on a tree that leads back into
// itself, takes a kid that is no dictionary (a null, a number, a nested
// array) for a page, and takes a page that has /Kids for a node, where a
// reader passes over the loop and the kids that are no pages, and draws the
// pages beside them. Where libqpdf's walk would fail, or find fewer pages
// than a reader's, the tree is walked here as a reader walks it: depth first,
// a node met a second time left out, a kid that is no dictionary passed over
// (an array of kids inside /Kids is walked as kids), a kid that names an
// object under a generation the file does not hold taken as the object the
// file holds under that number, a page dictionary written straight into
// /Kids made an object of its own, a page that says it is one taken as a page
// whatever else it holds, the attributes a page inherits (boxes, resources,
// rotation) set on the page itself; and the document's tree is rebuilt flat
// from the pages found, so that writing the document keeps them. A tree that
// libqpdf walks to as many pages as a reader is left as it is. A root that
// says it is a page and counts nothing is, as readers show it, the
// document's one page, put under a node of its own. Either way a
// page's /Contents or /Annots of a kind no reader takes (a number, a
// dictionary written in place) is taken off the page, which a reader would
// otherwise refuse with every page after it.
//
// Only the page helper and the bundled qf call this (they parse a user's
// PDF). May throw what libqpdf throws on a document that has no page tree at
// all.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform
{

// What pagesAsShown() throws for a document in which no page can be found:
// it has no page tree, or its tree holds nothing that can be read as a page.
struct NoPagesFound : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every page's inherited attributes are set on the page (as libqpdf's
// pushInheritedAttributesToPage does); the pages in reading order, none when
// the tree holds none.
std::vector<QPDFObjectHandle> pagesAsShown(QPDF &pdf);

// The document's page tree made the one node `root`, which holds `pages` (each
// one's inherited attributes already on it) in that order and counts them.
void rebuildPageTree(QPDF &pdf, QPDFObjectHandle root, const std::vector<QPDFObjectHandle> &pages);

// The pages the page tree's root says it holds (its /Count, 0 when it says
// nothing); -1 when the document has no page tree. Asked before
// pagesAsShown(), which counts a tree it rebuilds anew: a reading that finds
// fewer pages than this, or no tree, may have lost pages to a damaged
// cross-reference table.
long long countedPages(QPDF &pdf);

// The last `bytes` of `source` (all of a shorter one) and the offset they
// begin at, where a document's pointer to its cross-reference table lies.
std::pair<qpdf_offset_t, std::string> sourceTail(InputSource &source, qpdf_offset_t bytes);

// `source` as it reads, but for its pointer to the cross-reference table:
// libqpdf, finding none, rebuilds the table from the objects in the file, as
// readers do when an object is not where the table says.
std::shared_ptr<InputSource> withoutXrefPointer(std::shared_ptr<InputSource> source);

// A document read from `source` with `password`, and its pages as shown.
// Where that reading finds no page tree, fewer pages than its root counts, or
// a page that reads as nothing, the document is read once more with its
// cross-reference table rebuilt (a damaged table loses objects that lie in
// the file, which readers find by rebuilding it), and the reading with more
// pages that can be read is kept. `walkable` is
// asked of each reading before its page tree is walked (what the walk would
// unpack, for one); a second reading it refuses is passed over, and a first
// one ends the read with `walkable` false and no pages. Throws what libqpdf
// throws on the first reading, and what pagesAsShown() throws when no
// reading has a page tree.
// `counted` is what countedPages() said of the reading kept, before its walk.
struct ShownDocument {
    std::shared_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;
    bool walkable = true;
    long long counted = -1;
};
ShownDocument readAsShown(std::shared_ptr<InputSource> source, const std::string &password,
                          const std::function<bool(QPDF &)> &walkable);

} // namespace platform
