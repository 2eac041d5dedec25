#include "platform/unpackmeasure.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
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

bool objectStreamsFit(QPDF &pdf, qint64 limit, qpdf_stream_decode_level_e level, qint64 *largest)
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
        if (largest)
            *largest = std::max(*largest, counter.count());
    }
    return true;
}

namespace
{

// The operators of a drawing that ask for pictures, read as the bytes come:
// which names `Do` draws, how often, and the samples of the inline pictures.
// A small lexer of the content syntax, so that comments, strings and the
// data of inline pictures are never taken for operators.
class DrawnPictures : public Pipeline
{
public:
    // `listed`: whether a name is one the drawing's resources hold; no other
    // is kept.
    explicit DrawnPictures(std::function<bool(const std::string &)> listed)
        : Pipeline("drawn pictures", nullptr), m_listed(std::move(listed))
    {
    }
    void write(unsigned char const *data, size_t length) override
    {
        for (size_t i = 0; i < length; ++i)
            take(data[i]);
    }
    void finish() override {}
    // The end of the drawing: a token that runs to it ends there.
    void end() { take('\n'); }

    std::map<std::string, qint64> drawn; // by name, as the resources list it ("/Im0")
    double inlineSamples = 0;

private:
    enum class State { Between, Comment, String, Hex, Name, Word, Less, Greater, ImageStart, ImageData };

    static bool space(unsigned char c)
    {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    }
    static bool delimiter(unsigned char c)
    {
        return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
               c == '/' || c == '%';
    }

    void take(unsigned char c)
    {
        switch (m_state) {
        case State::Comment:
            if (c == '\n' || c == '\r')
                m_state = State::Between;
            return;
        case State::String:
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '(')
                ++m_depth;
            else if (c == ')' && --m_depth == 0)
                m_state = State::Between;
            return;
        case State::Hex:
            if (c == '>')
                m_state = State::Between;
            return;
        case State::Less:
            // "<<" opens a dictionary; a single "<" a hexadecimal string.
            m_state = c == '<' ? State::Between : State::Hex;
            if (m_state == State::Hex)
                take(c);
            return;
        case State::Greater:
            m_state = State::Between;
            if (c != '>')
                take(c);
            return;
        case State::Name:
        case State::Word:
            if (!space(c) && !delimiter(c)) {
                if (m_token.size() < maxToken)
                    m_token.push_back(char(c));
                return;
            }
            if (std::exchange(m_state, State::Between) == State::Name)
                named();
            else
                word();
            // What ended the token is read on its own: after ID, as the one
            // byte before the picture's data.
            take(c);
            return;
        case State::ImageStart:
            // One white-space byte after ID, then the picture's data, which
            // ends at EI between white space and white space or a delimiter.
            m_state = State::ImageData;
            m_match = space(c) ? 1 : 0;
            return;
        case State::ImageData:
            if (m_match == 3 && (space(c) || delimiter(c))) {
                m_state = State::Between;
                take(c);
            } else if (m_match == 1 && c == 'E') {
                m_match = 2;
            } else if (m_match == 2 && c == 'I') {
                m_match = 3;
            } else {
                m_match = space(c) ? 1 : 0;
            }
            return;
        case State::Between:
            break;
        }
        if (space(c))
            return;
        m_token.clear();
        switch (c) {
        case '%':
            m_state = State::Comment;
            return;
        case '/':
            m_state = State::Name;
            m_token.push_back('/');
            return;
        case '(':
            m_named = false;
            m_state = State::String;
            m_depth = 1;
            m_escaped = false;
            return;
        case '<':
            m_named = false;
            m_state = State::Less;
            return;
        case '>':
            m_state = State::Greater;
            return;
        case '[':
        case ']':
        case '{':
        case '}':
        case ')':
            m_named = false;
            return;
        default:
            m_state = State::Word;
            m_token.push_back(char(c));
        }
    }

    static int hexValue(char c)
    {
        return std::isdigit(uchar(c)) ? c - '0' : std::tolower(uchar(c)) - 'a' + 10;
    }

    // A name, its #xx escapes read as the resources' keys are.
    void named()
    {
        std::string name;
        for (size_t i = 0; i < m_token.size(); ++i) {
            if (m_token[i] == '#' && i + 2 < m_token.size() && std::isxdigit(uchar(m_token[i + 1])) &&
                std::isxdigit(uchar(m_token[i + 2]))) {
                name.push_back(char(hexValue(m_token[i + 1]) * 16 + hexValue(m_token[i + 2])));
                i += 2;
            } else {
                name.push_back(m_token[i]);
            }
        }
        m_name = std::move(name);
        m_named = true;
        if (m_inline)
            m_key = m_name;
    }

    void word()
    {
        const bool afterName = std::exchange(m_named, false);
        if (m_token == "Do") {
            if (afterName && m_listed(m_name))
                ++drawn[m_name];
        } else if (m_token == "BI") {
            m_inline = true;
            m_key.clear();
            m_width = m_height = 0;
        } else if (m_token == "ID" && m_inline) {
            m_inline = false;
            inlineSamples = std::min(mostDrawn, inlineSamples + double(m_width) * double(m_height));
            m_state = State::ImageStart;
        } else if (m_inline && (m_key == "/W" || m_key == "/Width" || m_key == "/H" || m_key == "/Height")) {
            char *end = nullptr;
            const long long value = std::strtoll(m_token.c_str(), &end, 10);
            if (end && *end == '\0' && value > 0)
                (m_key[1] == 'W' ? m_width : m_height) = value;
        }
    }

    std::function<bool(const std::string &)> m_listed;
    static constexpr size_t maxToken = 256;
    State m_state = State::Between;
    std::string m_token;
    std::string m_name;   // the last name read
    bool m_named = false; // the last token was that name
    int m_depth = 0;
    bool m_escaped = false;
    int m_match = 0;
    bool m_inline = false; // within an inline picture's dictionary
    std::string m_key;
    qint64 m_width = 0;
    qint64 m_height = 0;
};

double area(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle width = dictionary.getKey("/Width");
    QPDFObjectHandle height = dictionary.getKey("/Height");
    if (!width.isInteger() || !height.isInteger())
        return 0;
    return double(std::max<long long>(0, width.getIntValue())) *
           double(std::max<long long>(0, height.getIntValue()));
}

// A picture's samples, with those of its soft mask and its mask.
double pictureSamples(QPDFObjectHandle picture)
{
    QPDFObjectHandle dictionary = picture.getDict();
    double samples = area(dictionary);
    for (const char *key : {"/SMask", "/Mask"}) {
        QPDFObjectHandle mask = dictionary.getKey(key);
        if (mask.isStream())
            samples += area(mask.getDict());
    }
    return samples;
}

bool isXObject(QPDFObjectHandle object, const char *subtype)
{
    return object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals(subtype);
}

// A drawing of the page: its content, or a form; what it draws itself and
// the forms it draws, how often.
struct Drawn {
    QPDFObjectHandle resources;
    double samples = 0;
    std::vector<std::pair<size_t, qint64>> forms;
};

double capped(double samples)
{
    return std::min(samples, mostDrawn);
}

// What one drawing of `drawings[0]` draws, forms within forms: each form's
// own times the times it is drawn, and the forms drawn so. A form that draws
// itself, however far down, is drawn once: the renderer draws no form within
// itself.
struct Drawing {
    double samples = 0;
    double forms = 0;
};
Drawing drawingOfPage(const std::vector<Drawn> &drawings)
{
    std::vector<signed char> state(drawings.size(), 0); // 1 on the way, 2 done
    std::vector<Drawing> perDrawing(drawings.size());
    std::vector<std::pair<size_t, size_t>> path{{0, 0}};
    state[0] = 1;
    while (!path.empty()) {
        const size_t at = path.back().first;
        const Drawn &drawn = drawings[at];
        if (path.back().second < drawn.forms.size()) {
            const size_t form = drawn.forms[path.back().second++].first;
            if (state[form] == 0) {
                state[form] = 1;
                path.emplace_back(form, 0);
            }
            continue;
        }
        Drawing drawing{drawn.samples, 0};
        for (const auto &[form, times] : drawn.forms) {
            if (state[form] != 2)
                continue;
            drawing.samples = capped(drawing.samples + double(times) * perDrawing[form].samples);
            drawing.forms = capped(drawing.forms + double(times) * (1 + perDrawing[form].forms));
        }
        perDrawing[at] = drawing;
        state[at] = 2;
        path.pop_back();
    }
    return perDrawing[0];
}

} // namespace

PageDrawing measurePageDrawing(QPDFObjectHandle page, qint64 limit)
{
    PageDrawing measure;
    std::set<QPDFObjGen> seen;
    std::map<QPDFObjGen, size_t> formAt;
    QPDFObjectHandle pageResources = QPDFPageObjectHelper(page).getAttribute("/Resources", false);
    std::vector<Drawn> drawings{{pageResources, 0, {}}};
    // What a name draws: in the drawing's own resources, else in the page's
    // (a form without resources of its own draws with the page's).
    const auto xobject = [&pageResources](QPDFObjectHandle resources, const std::string &name) {
        for (QPDFObjectHandle held : {resources, pageResources}) {
            QPDFObjectHandle xobjects = held.isDictionary() ? held.getKey("/XObject") : QPDFObjectHandle();
            if (xobjects.isDictionary() && xobjects.hasKey(name))
                return xobjects.getKey(name);
        }
        return QPDFObjectHandle();
    };
    // What each drawing draws by name, read as it is unpacked (all of them
    // together within the limit): the page's content streams as one drawing,
    // then each form the resources hold.
    std::vector<std::map<std::string, qint64>> names;
    std::vector<double> inlineSamples;
    const auto unpacked = [&](const std::vector<QPDFObjectHandle> &streams, QPDFObjectHandle resources) {
        DrawnPictures read([&](const std::string &name) { return xobject(resources, name).isStream(); });
        CountingPipeline counted(limit - measure.drawingBytes, &read);
        for (const QPDFObjectHandle &stream : streams) {
            unpackInto(stream, counted, qpdf_dl_generalized);
            if (counted.over())
                return false;
            read.end();
        }
        measure.drawingBytes += counted.count();
        names.push_back(std::move(read.drawn));
        inlineSamples.push_back(read.inlineSamples);
        return true;
    };
    std::vector<QPDFObjectHandle> content;
    for (QPDFObjectHandle &stream : page.getPageContents())
        if (stream.isStream() && seen.insert(stream.getObjGen()).second)
            content.push_back(stream);
    if (!unpacked(content, pageResources))
        return {false, limit + 1, 0, 0};
    for (size_t at = 0; at < drawings.size(); ++at) {
        QPDFObjectHandle held = drawings[at].resources;
        QPDFObjectHandle xobjects = held.isDictionary() ? held.getKey("/XObject") : QPDFObjectHandle();
        if (!xobjects.isDictionary())
            continue;
        for (const std::string &name : xobjects.getKeys()) {
            QPDFObjectHandle form = xobjects.getKey(name);
            if (!isXObject(form, "/Form") || !seen.insert(form.getObjGen()).second)
                continue;
            QPDFObjectHandle resources = form.getDict().getKey("/Resources");
            if (!unpacked({form}, resources))
                return {false, limit + 1, 0, 0};
            formAt[form.getObjGen()] = drawings.size();
            drawings.push_back({resources, 0, {}});
        }
    }
    for (size_t at = 0; at < drawings.size(); ++at) {
        drawings[at].samples = inlineSamples[at];
        for (const auto &[name, times] : names[at]) {
            QPDFObjectHandle drawn = xobject(drawings[at].resources, name);
            if (isXObject(drawn, "/Image")) {
                drawings[at].samples = capped(drawings[at].samples + double(times) * pictureSamples(drawn));
            } else if (isXObject(drawn, "/Form")) {
                const auto form = formAt.find(drawn.getObjGen());
                if (form != formAt.end())
                    drawings[at].forms.emplace_back(form->second, times);
            }
        }
    }
    const Drawing drawing = drawingOfPage(drawings);
    measure.samplesDrawn = drawing.samples;
    measure.formsDrawn = drawing.forms;
    return measure;
}

} // namespace unpackmeasure
