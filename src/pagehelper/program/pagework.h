#pragma once
// What the page helper does for one request: open the document, count its
// pages or bring one page within the box asked for. Runs inside the helper
// process only; anything may go wrong here without harm to the application.

#include "pagehelper/pagehelperprotocol.h"

#include <QImage>

namespace pagehelper
{

struct Work {
    platform::pagehelper::Answer answer;
    QImage image; // RGB32 within the box; null unless answer.ok and a page was asked
    QByteArray text; // a Text request's page text, UTF-8
};

// `source` is what is opened: the request's path, or the document the
// application handed over already open; its kind is told by the request's path.
Work perform(const platform::pagehelper::Request &request, const QString &source);

// Closes the document kept open between requests, and forgets its password.
void forgetOpenDocument();

} // namespace pagehelper
