#include "pdf/inlineimages.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

namespace qpdfencryptor
{

namespace
{

// PDF's white space and delimiters: what ends a token.
bool endsword(unsigned char c)
{
    switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

// Ends the unpacking of a stream once the answer is known.
struct Found : std::exception {
};

// Unpacks one stream into the finder; true when it found "BI" or could not
// tell. libqpdf may catch the finder's early end itself and call the stream
// damaged: the finder's own answer comes first.
bool draws(QPDFObjectHandle stream, InlineImageFinder &finder)
{
    bool attempted = false;
    bool decoded = false;
    try {
        decoded = stream.pipeStreamData(&finder, &attempted, 0, qpdf_dl_generalized, true, false);
    } catch (const std::exception &) {
        decoded = false;
    }
    if (finder.found() || !attempted || !decoded)
        return true;
    finder.finish();
    return finder.found();
}

} // namespace

InlineImageFinder::InlineImageFinder() : Pipeline("inline picture finder", nullptr)
{
}

void InlineImageFinder::step(unsigned char c)
{
    const bool boundary = endsword(c);
    switch (m_state) {
    case State::Boundary:
        m_state = c == 'B' ? State::B : boundary ? State::Boundary : State::Word;
        break;
    case State::Word:
        m_state = boundary ? State::Boundary : State::Word;
        break;
    case State::B:
        m_state = c == 'I' ? State::BI : boundary ? State::Boundary : State::Word;
        break;
    case State::BI:
        if (boundary) {
            m_found = true;
            throw Found();
        }
        m_state = State::Word;
        break;
    }
}

void InlineImageFinder::write(unsigned char const *data, size_t length)
{
    size_t i = 0;
    while (i < length) {
        if (m_state == State::B || m_state == State::BI) {
            step(data[i++]);
            continue;
        }
        // Between candidates only the last byte before a "B" matters, so the
        // search jumps from one "B" to the next.
        const auto *at = static_cast<const unsigned char *>(std::memchr(data + i, 'B', length - i));
        if (!at) {
            m_state = endsword(data[length - 1]) ? State::Boundary : State::Word;
            return;
        }
        const size_t b = size_t(at - data);
        if (b > i)
            m_state = endsword(data[b - 1]) ? State::Boundary : State::Word;
        step(data[b]);
        i = b + 1;
    }
}

void InlineImageFinder::finish()
{
    if (m_state == State::BI)
        m_found = true;
    m_state = State::Boundary;
}

bool mayDrawInlineImages(QPDF &pdf)
{
    try {
        std::set<QPDFObjGen> seen;
        std::vector<QPDFObjectHandle> streams;
        for (QPDFObjectHandle page : pdf.getAllPages())
            for (QPDFObjectHandle &content : page.getPageContents())
                if (content.isStream() && seen.insert(content.getObjGen()).second)
                    streams.push_back(content);
        for (QPDFObjectHandle &object : pdf.getAllObjects())
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Form") &&
                seen.insert(object.getObjGen()).second)
                streams.push_back(object);
        for (QPDFObjectHandle &stream : streams) {
            InlineImageFinder finder;
            if (draws(stream, finder))
                return true;
        }
    } catch (const std::exception &) {
        return true;
    }
    return false;
}

} // namespace qpdfencryptor
