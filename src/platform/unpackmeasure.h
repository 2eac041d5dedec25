#pragma once
// How far a PDF's streams unpack, measured without holding what they unpack
// to: each stream is decoded once into a counter that stops at a limit. A few
// kilobytes of Flate can unpack to gigabytes, and libqpdf (like any renderer)
// holds an object stream or a page's drawing whole in memory while reading it,
// so a file is measured before anything reads it through.

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QtGlobal>

namespace unpackmeasure
{

// Counts the bytes that pass and stops the unpacking (by throwing) once they
// pass the limit; passes them on to `next`, when given. The end of one stream
// is not the end of what follows, so finish() is not passed on.
class CountingPipeline : public Pipeline
{
public:
    explicit CountingPipeline(qint64 limit, Pipeline *next = nullptr);
    void write(unsigned char const *data, size_t length) override;
    void finish() override {}
    bool over() const { return m_count > m_limit; }
    qint64 count() const { return m_count; }

private:
    qint64 m_limit;
    qint64 m_count = 0;
};

// Unpacks `stream` into `counter`; a stream that cannot be unpacked counts
// what came before the fault (it fails where it is read).
void unpackInto(QPDFObjectHandle stream, CountingPipeline &counter, qpdf_stream_decode_level_e level);

// Whether every object stream of the file unpacks within `limit`. Read from
// the cross-reference table alone, before any object of theirs is resolved.
// `largest`, when given, is set to what the largest of them unpacks to.
bool objectStreamsFit(QPDF &pdf, qint64 limit, qpdf_stream_decode_level_e level = qpdf_dl_specialized,
                      qint64 *largest = nullptr);

// What a page asks of the renderer that draws it, read from its drawing
// without drawing it: the bytes of its content and of the forms its
// resources hold (each once, all together), the samples of the pictures it
// draws (each picture with its soft mask and mask, inline pictures too) and
// the forms it draws, counted each time one is drawn: a form drawn n times
// draws its pictures and forms n times. Pictures are not unpacked; their size
// is what they say.
struct PageDrawing {
    bool fits = true;        // the drawing unpacks within the limit (else the rest is not counted)
    qint64 drawingBytes = 0; // what its content and forms unpack to
    double samplesDrawn = 0; // each at most mostDrawn
    double formsDrawn = 0;
};
inline constexpr double mostDrawn = 1e18;
PageDrawing measurePageDrawing(QPDFObjectHandle page, qint64 limit);

} // namespace unpackmeasure
