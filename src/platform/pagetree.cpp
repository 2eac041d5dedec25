#include "platform/pagetree.h"

#include "platform/cpulimit.h"

#include <qpdf/QPDFExc.hh>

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

bool isTreeNode(QPDFObjectHandle node)
{
    return node.isDictionary() && node.getKey("/Kids").isArray();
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

// The walk a reader makes: depth first, iteratively (a tree may be thousands
// of levels deep), each tree node entered once.
std::vector<QPDFObjectHandle> walk(QPDF &pdf, QPDFObjectHandle root)
{
    struct Level {
        QPDFObjectHandle node;
        Attributes inherited;
        int next = 0;
    };
    std::vector<QPDFObjectHandle> pages;
    std::set<QPDFObjGen> entered{root.getObjGen()};
    std::set<QPDFObjGen> taken;
    std::vector<Level> path{{root, handedDown({}, root), 0}};
    while (!path.empty()) {
        Level &level = path.back();
        QPDFObjectHandle kids = level.node.getKey("/Kids");
        if (!kids.isArray() || level.next >= kids.getArrayNItems()) {
            path.pop_back();
            continue;
        }
        QPDFObjectHandle kid = kids.getArrayItem(level.next++);
        if (!kid.isDictionary())
            continue;
        if (isTreeNode(kid)) {
            if (kid.isIndirect() && !entered.insert(kid.getObjGen()).second)
                continue; // a loop, or a node met before
            Attributes inherited = handedDown(level.inherited, kid);
            path.push_back({kid, std::move(inherited), 0});
            continue;
        }
        // A page: an object of its own, and only once (a page listed twice
        // is shown twice, so the second is a copy).
        if (!kid.isIndirect())
            kid = pdf.makeIndirectObject(kid);
        else if (!taken.insert(kid.getObjGen()).second)
            kid = pdf.makeIndirectObject(kid.shallowCopy());
        for (const auto &[key, value] : level.inherited)
            if (!kid.hasKey(key) || kid.getKey(key).isNull())
                kid.replaceKey(key, value);
        pages.push_back(kid);
    }
    return pages;
}

} // namespace

// The pages found; a job that reads them all has their time (platform/cpulimit.h).
std::vector<QPDFObjectHandle> counted(std::vector<QPDFObjectHandle> pages)
{
    cpulimit::allowForPages(static_cast<long long>(pages.size()));
    return pages;
}

std::vector<QPDFObjectHandle> pagesAsShown(QPDF &pdf)
{
    try {
        pdf.pushInheritedAttributesToPage();
        return counted(pdf.getAllPages());
    } catch (const QPDFExc &e) {
        if (e.getErrorCode() == qpdf_e_password || e.getErrorCode() == qpdf_e_system)
            throw;
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
    }
    QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
    if (!isTreeNode(root) || !root.isIndirect())
        throw std::runtime_error("the document has no page tree");
    const std::vector<QPDFObjectHandle> pages = walk(pdf, root);
    // A tree libqpdf cannot walk that holds no page is damaged, not empty.
    if (pages.empty())
        throw std::runtime_error("the page tree holds no page");
    QPDFObjectHandle kids = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle page : pages) {
        page.replaceKey("/Parent", root);
        kids.appendItem(page);
    }
    root.replaceKey("/Kids", kids);
    root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
    for (const char *key : kInherited)
        root.removeKey(key);
    pdf.updateAllPagesCache();
    return counted(pdf.getAllPages());
}

} // namespace platform
