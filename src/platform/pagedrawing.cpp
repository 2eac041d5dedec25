/*
 * Runs a page's content streams through a chain of pipelines: the counting limit first, then a
 * SHA-1 digest, then the caller's own when given. Failures become flags in the Drawing, beside the
 * digest of what had passed by then. POINTERHOLDER_TRANSITION has to be set before a qpdf header
 * is included, so it stands first.
 */
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include "platform/pagedrawing.h"

#include "platform/unpackmeasure.h"

#include <QCryptographicHash>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <stdexcept>

namespace platform
{
namespace
{
// Hashes what passes on its way to the next pipeline (when there is one).
class DigestPipeline : public Pipeline
{
public:
    explicit DigestPipeline(Pipeline *next) : Pipeline("drawing digest", next) {}
    void write(unsigned char const *data, size_t length) override
    {
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(length)));
        if (getNext(true))
            getNext()->write(data, length);
    }
    // Not passed on: the digest runs over several streams, and `next` is left unfinished.
    void finish() override {}
    QByteArray result() const { return m_hash.result(); }

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
};
} // namespace

Drawing readDrawing(const std::vector<QPDFObjectHandle> &streams, Pipeline *next)
{
    Drawing drawing;
    DigestPipeline digest(next);
    unpackmeasure::CountingPipeline limit(kMostUnpackedDrawing, &digest);
    try {
        for (const QPDFObjectHandle &stream : streams) {
            if (!QPDFObjectHandle(stream).pipeStreamData(&limit, 0, qpdf_dl_specialized, true)) {
                drawing.decoded = false;
                break;
            }
            limit.write(reinterpret_cast<unsigned char const *>("\n"), 1);
        }
    } catch (const std::length_error &) {
        drawing.measured = false;
    } catch (const std::exception &) {
        drawing.decoded = false;
    }
    // A reading past the limit counts as unmeasured even when it did not end in a length_error.
    drawing.measured = drawing.measured && !limit.over();
    drawing.digest = digest.result();
    return drawing;
}

} // namespace platform
