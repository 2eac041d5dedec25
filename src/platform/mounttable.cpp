#include "platform/mounttable.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{

// The whole of a small file of /proc (they cannot be sized beforehand).
std::string readProcFile(const char *path)
{
    std::string text;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    ::close(fd);
    return text;
}

// A mount point as the table writes it: blanks, tabs, line ends and
// backslashes as three octal digits after a backslash.
std::string unescaped(const std::string &field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && std::strspn(field.c_str() + i + 1, "01234567") >= 3) {
            out += char(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// Whether `path` lies at or below the mount point `point`.
bool under(const std::string &path, const std::string &point)
{
    if (point == "/")
        return !path.empty() && path.front() == '/';
    return path.compare(0, point.size(), point) == 0 &&
           (path.size() == point.size() || path[point.size()] == '/');
}

} // namespace

MountTable MountTable::read()
{
    MountTable table;
    const std::string text = readProcFile("/proc/self/mountinfo");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        // "<id> <parent> <major:minor> <root> <mount point> ..."
        std::vector<std::string> fields;
        size_t from = 0;
        while (fields.size() < 5 && from < line.size()) {
            size_t blank = line.find(' ', from);
            if (blank == std::string::npos)
                blank = line.size();
            fields.push_back(line.substr(from, blank - from));
            from = blank + 1;
        }
        if (fields.size() < 5)
            continue;
        char *rest = nullptr;
        const long id = std::strtol(fields[0].c_str(), &rest, 10);
        if (!rest || *rest || id < 0)
            continue;
        table.m_mounts.emplace_back(unescaped(fields[4]), int(id));
    }
    return table;
}

int MountTable::mountOf(const std::string &resolvedPath) const
{
    int found = -1;
    size_t longest = 0;
    for (const auto &[point, id] : m_mounts) {
        if (!under(resolvedPath, point))
            continue;
        if (found < 0 || point.size() >= longest) {
            found = id;
            longest = point.size();
        }
    }
    return found;
}

int mountOfDescriptor(int fd)
{
    if (fd < 0)
        return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    const std::string text = readProcFile(path);
    const size_t at = text.find("mnt_id:");
    if (at == std::string::npos)
        return -1;
    char *rest = nullptr;
    const long id = std::strtol(text.c_str() + at + 7, &rest, 10);
    return rest != text.c_str() + at + 7 && id >= 0 ? int(id) : -1;
}

} // namespace platform
