#pragma once
// The pages of an opened PDF as a PDF reader shows them, read with libqpdf.
//
// libqpdf's own walk of the page tree gives up on a tree that leads back into
// itself, where a reader passes over the loop and shows the pages beside it.
// When that walk fails, the tree is walked here as a reader walks it: depth
// first, a node met a second time left out, a page dictionary written
// straight into /Kids made an object of its own, the attributes a page
// inherits (boxes, resources, rotation) set on the page itself; and the
// document's tree is rebuilt flat from the pages found, so that writing the
// document keeps them. A tree libqpdf walks is left as it is.
//
// Only the bundled qf calls this (it parses a user's PDF). May throw what
// libqpdf throws on a document that has no page tree at all.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <vector>

namespace platform
{

// Every page's inherited attributes are set on the page (as libqpdf's
// pushInheritedAttributesToPage does); the pages in reading order, none when
// the tree holds none.
std::vector<QPDFObjectHandle> pagesAsShown(QPDF &pdf);

} // namespace platform
