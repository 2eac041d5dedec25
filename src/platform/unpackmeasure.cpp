#include "platform/unpackmeasure.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <set>
#include <stdexcept>
#include <vector>

namespace unpackmeasure
{

CountingPipeline::CountingPipeline(qint64 limit, Pipeline *next)
    : Pipeline("unpack counter", next), m_limit(limit)
{
}

void CountingPipeline::write(unsigned char const *data, size_t length)
{
    m_count += qint64(length);
    if (m_count > m_limit)
        throw std::length_error("unpacked data past the limit");
    if (getNext(true))
        getNext()->write(data, length);
}

void unpackInto(QPDFObjectHandle stream, CountingPipeline &counter, qpdf_stream_decode_level_e level)
{
    try {
        stream.pipeStreamData(&counter, 0, level, true, false);
    } catch (const std::exception &) {
    }
}

bool objectStreamsFit(QPDF &pdf, qint64 limit, qpdf_stream_decode_level_e level)
{
    std::set<int> streams;
    for (const auto &[object, entry] : pdf.getXRefTable())
        if (entry.getType() == 2)
            streams.insert(entry.getObjStreamNumber());
    for (const int number : streams) {
        QPDFObjectHandle stream = pdf.getObjectByID(number, 0);
        if (!stream.isStream())
            continue;
        CountingPipeline counter(limit);
        unpackInto(stream, counter, level);
        if (counter.over())
            return false;
    }
    return true;
}

bool pageDrawingFits(QPDFObjectHandle page, qint64 limit)
{
    CountingPipeline counter(limit);
    std::set<QPDFObjGen> seen;
    // The page's resources, then each form's own: forms drawn within forms.
    std::vector<QPDFObjectHandle> resources{QPDFPageObjectHelper(page).getAttribute("/Resources", false)};
    for (QPDFObjectHandle &stream : page.getPageContents()) {
        if (!stream.isStream() || !seen.insert(stream.getObjGen()).second)
            continue;
        unpackInto(stream, counter, qpdf_dl_generalized);
        if (counter.over())
            return false;
    }
    while (!resources.empty()) {
        QPDFObjectHandle held = resources.back();
        resources.pop_back();
        if (!held.isDictionary())
            continue;
        QPDFObjectHandle xobjects = held.getKey("/XObject");
        if (!xobjects.isDictionary())
            continue;
        for (const std::string &name : xobjects.getKeys()) {
            QPDFObjectHandle form = xobjects.getKey(name);
            if (!form.isStream() || !form.getDict().getKey("/Subtype").isNameAndEquals("/Form") ||
                !seen.insert(form.getObjGen()).second)
                continue;
            unpackInto(form, counter, qpdf_dl_generalized);
            if (counter.over())
                return false;
            resources.push_back(form.getDict().getKey("/Resources"));
        }
    }
    return true;
}

} // namespace unpackmeasure
