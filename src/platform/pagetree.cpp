#include "platform/pagetree.h"

#include "platform/cpulimit.h"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace platform
{

namespace
{

constexpr const char *kInherited[] = {"/MediaBox", "/CropBox", "/Resources", "/Rotate"};

using Attributes = std::map<std::string, QPDFObjectHandle>;

// A node of the tree as a reader takes it: a dictionary with kids that does
// not say it is a page.
bool isTreeNode(QPDFObjectHandle node)
{
    return node.isDictionary() && node.getKey("/Kids").isArray() && !node.isDictionaryOfType("/Page");
}

// A root that says it is a page and counts nothing, named by reference: a
// reader shows it as the document's one page, whatever /Kids or /Parent it
// names, and inherits nothing for it. libqpdf would take its kids instead, or
// climb to a parent that nothing else reaches and take that node's kids.
bool rootIsItsOnePage(QPDFObjectHandle root)
{
    return root.isIndirect() && root.isDictionaryOfType("/Page") && !root.getKey("/Count").isNumber();
}

// The attributes a node hands down: its parent's, overridden by its own.
Attributes handedDown(const Attributes &parent, QPDFObjectHandle node)
{
    Attributes out = parent;
    for (const char *key : kInherited)
        if (node.hasKey(key) && !node.getKey(key).isNull())
            out[key] = node.getKey(key);
    return out;
}

// The objects the file holds, by number, read from its cross-reference
// table the first time a kid reads as no dictionary.
class HeldObjects
{
public:
    explicit HeldObjects(QPDF &pdf) : m_pdf(pdf) {}

    // What a kid that reads as no dictionary is: where it names an object
    // under a generation the file does not hold, the object the file holds
    // under that number (a reader's guess at what was meant); else itself.
    QPDFObjectHandle resolved(QPDFObjectHandle kid)
    {
        if (!kid.isIndirect() || !kid.isNull() || held(kid.getObjGen()))
            return kid;
        const auto other = byNumber().find(kid.getObjGen().getObj());
        return other == byNumber().end() ? kid : m_pdf.getObject(other->second);
    }

    // Whether the file holds the object the kid names.
    bool held(QPDFObjGen named)
    {
        const auto found = byNumber().find(named.getObj());
        return found != m_byNumber.end() && found->second == named;
    }

private:
    const std::map<int, QPDFObjGen> &byNumber()
    {
        if (!m_read) {
            m_read = true;
            for (const auto &[named, entry] : m_pdf.getXRefTable())
                if (entry.getType() == 1 || entry.getType() == 2)
                    m_byNumber.emplace(named.getObj(), named);
        }
        return m_byNumber;
    }

    QPDF &m_pdf;
    bool m_read = false;
    std::map<int, QPDFObjGen> m_byNumber;
};

struct Found {
    QPDFObjectHandle page;
    Attributes inherited;
};

struct ReaderWalk {
    std::vector<Found> found;
    // Of them, kids that name an object the file holds but that cannot be
    // read at all: a page that cannot be read, kept so that it is not lost
    // without a word.
    size_t unreadable = 0;
};

// The walk a reader makes, reading only: depth first, iteratively (a tree may
// be thousands of levels deep), each tree node and array of kids entered once.
ReaderWalk readerWalk(QPDF &pdf, QPDFObjectHandle root)
{
    struct Level {
        QPDFObjectHandle kids;
        Attributes inherited;
        int next = 0;
    };
    ReaderWalk walk;
    HeldObjects held(pdf);
    std::set<QPDFObjGen> entered{root.getObjGen()};
    std::vector<Level> path{{root.getKey("/Kids"), handedDown({}, root), 0}};
    while (!path.empty()) {
        Level &level = path.back();
        if (!level.kids.isArray() || level.next >= level.kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = level.kids.getArrayItem(level.next++);
        const bool array = kid.isArray();
        if (!array && !kid.isDictionary()) {
            kid = held.resolved(kid);
            if (kid.isIndirect() && kid.isNull() && held.held(kid.getObjGen())) {
                walk.found.push_back({kid, level.inherited});
                ++walk.unreadable;
            }
            // Anything else that is no dictionary is no page.
            if (!kid.isDictionary())
                continue;
        }
        if (array || isTreeNode(kid)) {
            if (kid.isIndirect() && !entered.insert(kid.getObjGen()).second)
                continue; // a loop, or a node met before
            Attributes inherited = array ? level.inherited : handedDown(level.inherited, kid);
            path.push_back({array ? kid : kid.getKey("/Kids"), std::move(inherited), 0});
            continue;
        }
        walk.found.push_back({kid, level.inherited});
    }
    return walk;
}

// How libqpdf's own walk would go, reading only: a kid with /Kids is a node,
// any other kid a page, a dictionary or not. A node met twice (a loop, or a
// second node written in place) fails it.
struct OwnWalk {
    size_t pages = 0;
    size_t unreadable = 0; // of them, kids that are no dictionary
    bool fails = false;
};

OwnWalk libqpdfWalk(QPDFObjectHandle root)
{
    OwnWalk walk;
    if (!root.isDictionary())
        return walk;
    std::set<QPDFObjGen> visited{root.getObjGen()};
    std::vector<std::pair<QPDFObjectHandle, int>> path{{root.getKey("/Kids"), 0}};
    while (!path.empty()) {
        QPDFObjectHandle kids = path.back().first;
        const int next = path.back().second++;
        if (!kids.isArray() || next >= kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = kids.getArrayItem(next);
        if (kid.isDictionary() && kid.hasKey("/Kids")) {
            if (!visited.insert(kid.getObjGen()).second) {
                walk.fails = true;
                return walk;
            }
            path.emplace_back(kid.getKey("/Kids"), 0);
            continue;
        }
        ++walk.pages;
        if (!kid.isDictionary())
            ++walk.unreadable;
    }
    return walk;
}

// What a reader refuses a whole page for, and every page after it: contents
// or annotations that are neither an object of their own nor an array.
void mendPage(QPDFObjectHandle page)
{
    for (const char *key : {"/Contents", "/Annots"}) {
        QPDFObjectHandle value = page.getKey(key);
        if (!value.isIndirect() && !value.isArray() && !value.isNull())
            page.removeKey(key);
    }
}

std::vector<QPDFObjectHandle> libqpdfPages(QPDF &pdf)
{
    pdf.pushInheritedAttributesToPage();
    std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
    for (QPDFObjectHandle &page : pages)
        mendPage(page);
    return pages;
}

// `source` with the "startxref" keywords near its end read as blanks.
class XrefPointerHidden : public InputSource
{
public:
    explicit XrefPointerHidden(std::shared_ptr<InputSource> source) : m_source(std::move(source))
    {
        // libqpdf looks for the pointer in the last kilobyte or so.
        const auto [from, tail] = sourceTail(*m_source, 4096);
        for (size_t at = tail.find(kKeyword); at != std::string::npos; at = tail.find(kKeyword, at + 1))
            m_hidden.push_back(from + qpdf_offset_t(at));
        m_source->seek(0, SEEK_SET);
    }

    qpdf_offset_t findAndSkipNextEOL() override { return m_source->findAndSkipNextEOL(); }
    std::string const &getName() const override { return m_source->getName(); }
    qpdf_offset_t tell() override { return m_source->tell(); }
    void seek(qpdf_offset_t offset, int whence) override { m_source->seek(offset, whence); }
    void rewind() override { m_source->rewind(); }
    size_t read(char *buffer, size_t length) override
    {
        const qpdf_offset_t at = m_source->tell();
        last_offset = at;
        const size_t read = m_source->read(buffer, length);
        const qpdf_offset_t end = at + qpdf_offset_t(read);
        for (const qpdf_offset_t hidden : m_hidden)
            for (qpdf_offset_t i = std::max(hidden, at); i < std::min(hidden + kLength, end); ++i)
                buffer[i - at] = ' ';
        return read;
    }
    void unreadCh(char ch) override { m_source->unreadCh(ch); }

private:
    static constexpr const char *kKeyword = "startxref";
    static constexpr qpdf_offset_t kLength = 9;
    std::shared_ptr<InputSource> m_source;
    std::vector<qpdf_offset_t> m_hidden;
};

// The pages found; a job that reads them all has their time (platform/cpulimit.h).
std::vector<QPDFObjectHandle> givenTheirTime(std::vector<QPDFObjectHandle> pages)
{
    cpulimit::allowForPages(static_cast<long long>(pages.size()));
    return pages;
}

} // namespace

std::pair<qpdf_offset_t, std::string> sourceTail(InputSource &source, qpdf_offset_t bytes)
{
    source.seek(0, SEEK_END);
    const qpdf_offset_t end = source.tell();
    const qpdf_offset_t from = std::max<qpdf_offset_t>(0, end - bytes);
    std::string tail(size_t(end - from), '\0');
    source.seek(from, SEEK_SET);
    tail.resize(source.read(tail.data(), tail.size()));
    return {from, tail};
}

std::vector<QPDFObjectHandle> pagesAsShown(QPDF &pdf)
{
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (rootIsItsOnePage(root)) {
        // That page under a node of its own, which writing the document keeps.
        root.removeKey("/Kids");
        root.removeKey("/Count");
        mendPage(root);
        QPDFObjectHandle node = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
        pdf.getRoot().replaceKey("/Pages", node);
        rebuildPageTree(pdf, node, {root});
        return givenTheirTime(pdf.getAllPages());
    }
    const bool tree = isTreeNode(root) && root.isIndirect();
    ReaderWalk read;
    if (tree)
        read = readerWalk(pdf, root);
    // libqpdf's walk where it finds as many pages as a reader finds, or more,
    // and takes nothing for a page that a reader passes over: the tree is
    // left as it is.
    if (const OwnWalk own = libqpdfWalk(root);
        !own.fails && own.unreadable == read.unreadable &&
        own.pages - own.unreadable >= read.found.size() - read.unreadable) {
        try {
            return givenTheirTime(libqpdfPages(pdf));
        } catch (const QPDFExc &e) {
            if (e.getErrorCode() == qpdf_e_password || e.getErrorCode() == qpdf_e_system)
                throw;
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &) {
        }
        // What libqpdf changed on its way is read as it now stands.
        if (tree)
            read = readerWalk(pdf, root);
    }
    if (!tree)
        throw NoPagesFound("the document has no page tree");
    // A tree libqpdf cannot walk that holds no page is damaged, not empty.
    if (read.found.size() == read.unreadable)
        throw NoPagesFound("the page tree holds no page");
    std::vector<QPDFObjectHandle> pages;
    std::set<QPDFObjGen> taken;
    for (const Found &each : read.found) {
        QPDFObjectHandle page = each.page;
        if (!page.isDictionary()) {
            pages.push_back(page); // a page that cannot be read, for its line
            continue;
        }
        // A page: an object of its own, and only once (a page listed twice
        // is shown twice, so the second is a copy).
        if (!page.isIndirect())
            page = pdf.makeIndirectObject(page);
        else if (!taken.insert(page.getObjGen()).second)
            page = pdf.makeIndirectObject(page.shallowCopy());
        for (const auto &[key, value] : each.inherited)
            if (!page.hasKey(key) || page.getKey(key).isNull())
                page.replaceKey(key, value);
        // A page as every reader takes it, libqpdf too when it reads the
        // tree again: it says it is one and has no kids.
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.removeKey("/Kids");
        mendPage(page);
        pages.push_back(page);
    }
    rebuildPageTree(pdf, root, pages);
    return givenTheirTime(pdf.getAllPages());
}

void rebuildPageTree(QPDF &pdf, QPDFObjectHandle root, const std::vector<QPDFObjectHandle> &pages)
{
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle page : pages) {
        if (page.isDictionary())
            page.replaceKey("/Parent", root);
        kids.appendItem(page);
    }
    root.replaceKey("/Type", QPDFObjectHandle::newName("/Pages"));
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    for (const char *key : kInherited)
        root.removeKey(key);
    pdf.updateAllPagesCache();
}

long long countedPages(QPDF &pdf)
{
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!root.isDictionary())
        return -1;
    // Readers take a count written as a real number ("9.0") too.
    QPDFObjectHandle count = root.getKey("/Count");
    if (count.isInteger())
        return std::max(0LL, count.getIntValue());
    const double real = count.isReal() ? count.getNumericValue() : 0.0;
    return real >= 1 ? static_cast<long long>(std::min(real, 1e15)) : 0;
}

std::shared_ptr<InputSource> withoutXrefPointer(std::shared_ptr<InputSource> source)
{
    return std::make_shared<XrefPointerHidden>(std::move(source));
}

ShownDocument readAsShown(std::shared_ptr<InputSource> source, const std::string &password,
                          const std::function<bool(QPDF &)> &walkable)
{
    const auto read = [&password](std::shared_ptr<InputSource> input) {
        auto pdf = std::make_shared<QPDF>();
        pdf->setSuppressWarnings(true);
        pdf->processInputSource(std::move(input), password.c_str());
        return pdf;
    };
    // The pages that can be read: a page that reads as nothing (an object
    // the table points at wrongly) is a reading's loss too.
    const auto readable = [](const std::vector<QPDFObjectHandle> &pages) {
        return std::count_if(pages.begin(), pages.end(),
                             [](QPDFObjectHandle page) { return page.isDictionary(); });
    };
    ShownDocument shown;
    shown.pdf = read(source);
    if (!walkable(*shown.pdf)) {
        shown.walkable = false;
        return shown;
    }
    long long counted = -1;
    std::exception_ptr failed;
    try {
        counted = countedPages(*shown.pdf);
        shown.pages = pagesAsShown(*shown.pdf);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
        failed = std::current_exception();
    }
    shown.counted = counted;
    const auto found = readable(shown.pages);
    if (!failed && counted >= 0 && static_cast<long long>(found) >= counted &&
        size_t(found) == shown.pages.size())
        return shown;
    try {
        std::shared_ptr<QPDF> again = read(withoutXrefPointer(source));
        if (walkable(*again)) {
            const long long recounted = countedPages(*again);
            std::vector<QPDFObjectHandle> pages = pagesAsShown(*again);
            if (failed || readable(pages) > found) {
                shown.pdf = std::move(again);
                shown.pages = std::move(pages);
                shown.counted = recounted;
                failed = nullptr;
            }
        }
    } catch (const std::bad_alloc &) {
        throw;
    } catch (...) {
    }
    if (failed)
        std::rethrow_exception(failed);
    return shown;
}

} // namespace platform
