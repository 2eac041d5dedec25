#pragma once
// A tiny HTTP server on 127.0.0.1 for the update-check tests, on plain
// sockets and a thread of its own, so a test may block in a request on the
// main thread or spin the main event loop while the server answers. Every
// request gets the reply set last: a status and a body, after an optional
// delay or once the test lets it go (release()), or no answer at all (the
// connection stays open and silent until the server is destroyed).
// Connections are served one after another.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TestHttpServer
{
public:
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool held = false; // answered once release() is called
        bool silent = false;
        bool withLength = true; // false: the body ends where the connection closes
    };
    static Reply noAnswer()
    {
        Reply reply;
        reply.silent = true;
        return reply;
    }
    static Reply heldUntilReleased(int status, const QByteArray &body)
    {
        Reply reply{status, body};
        reply.held = true;
        return reply;
    }

    TestHttpServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
            ::listen(m_listen, 8) == 0 &&
            ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (::pipe2(m_wake, O_CLOEXEC) != 0)
            m_wake[0] = m_wake[1] = -1;
        if (::pipe2(m_release, O_CLOEXEC) != 0)
            m_release[0] = m_release[1] = -1;
        m_thread = std::thread([this] { run(); });
    }

    ~TestHttpServer()
    {
        [[maybe_unused]] const auto written = ::write(m_wake[1], "x", 1);
        m_thread.join();
        for (int fd : m_open)
            ::close(fd);
        ::close(m_listen);
        for (int fd : {m_wake[0], m_wake[1], m_release[0], m_release[1]})
            ::close(fd);
    }

    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    void setReply(const Reply &reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = reply;
    }

    // Lets the held replies go: the one waiting now and every later one.
    void release() { [[maybe_unused]] const auto written = ::write(m_release[1], "x", 1); }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // The paths asked for so far, in order.
    QStringList requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    // True when `fd` has data; false when the time ran out or the server stops.
    bool waitFor(int fd, int timeoutMs)
    {
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        return ready > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLIN | POLLHUP));
    }

    bool stopping()
    {
        pollfd wake{m_wake[0], POLLIN, 0};
        return ::poll(&wake, 1, 0) > 0;
    }

    void run()
    {
        while (waitFor(m_listen, -1)) {
            const int connection = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                serve(connection);
        }
    }

    void serve(int connection)
    {
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = waitFor(connection, 5000) ? ::read(connection, buffer, sizeof buffer) : -1;
            if (n <= 0) {
                ::close(connection);
                return;
            }
            request.append(buffer, n);
        }

        Reply reply;
        {
            std::lock_guard lock(m_mutex);
            m_requests << QString::fromLatin1(request.split(' ').value(1));
            reply = m_reply;
        }
        if (reply.silent) {
            m_open.push_back(connection);
            return;
        }
        if (reply.delayMs > 0) {
            pollfd wake{m_wake[0], POLLIN, 0};
            ::poll(&wake, 1, reply.delayMs); // ends early when the server stops
        }
        if (reply.held) {
            pollfd wake[2] = {{m_wake[0], POLLIN, 0}, {m_release[0], POLLIN, 0}};
            ::poll(wake, 2, -1);
        }
        if (!stopping()) {
            QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Test\r\n";
            answer += "Content-Type: text/plain\r\nConnection: close\r\n";
            if (reply.withLength)
                answer += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            answer += "\r\n" + reply.body;
            for (qsizetype sent = 0; sent < answer.size();) {
                const ssize_t n =
                    ::send(connection, answer.constData() + sent, size_t(answer.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }

    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    int m_release[2] = {-1, -1}; // readable once release() was called
    quint16 m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    Reply m_reply;
    QStringList m_requests;
    std::vector<int> m_open; // server thread only until it has ended
};
