/*
 * Answers HTTP requests on a loopback port with replies scripted by the test. The constructor
 * binds a port and starts one thread, where Serve() accepts a connection, hands it to Handle() and
 * closes it before it takes the next. Handle() reads a whole request, records it, looks up the
 * reply by target and writes its pieces. The test's calls and that thread share the replies and
 * the recorded requests, both under the mutex.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a client that has gone into an error return, where SIGPIPE would end the test process.
void WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string ReasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// For "GET /v1/live/list HTTP/1.1" the spaces are at 3 and 17, which gives the 13 characters from
// 4.
std::string RawHttpServer::Request::Target() const {
    size_t first = head.find(' ');
    size_t second = head.find(' ', first + 1);
    return head.substr(first + 1, second - first - 1);
}

// The last header line has no CR LF of its own, as Handle() cuts the head before the blank line;
// it runs to the end and stops the loop.
std::vector<std::string> RawHttpServer::Request::HeaderLines() const {
    std::vector<std::string> lines;
    size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        size_t next = head.find("\r\n", at + 2);
        lines.push_back(
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
        at = next;
    }
    return lines;
}

RawHttpServer::RawHttpServer() {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With the port left at 0 the system picks a free one, which getsockname then reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 16) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("RawHttpServer: cannot listen on 127.0.0.1");
    port = ntohs(address.sin_port);
    thread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
    // Set before the shutdown, which makes the waiting accept4 fail, so that Serve() sees it and
    // returns. The listener is closed after the join, when the thread no longer uses it.
    stopping = true;
    shutdown(listener, SHUT_RDWR);
    thread.join();
    close(listener);
}

void RawHttpServer::SetReply(const std::string& target, Reply reply) {
    std::lock_guard lock(mutex);
    replies[target] = std::move(reply);
}

RawHttpServer::Reply RawHttpServer::Whole(const std::string& body, int status,
                                          const std::string& type) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + ReasonOf(status) +
                       "\r\nContent-Type: " + type +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    return Reply{{head + body}, 0};
}

RawHttpServer::Reply RawHttpServer::Pieces(std::vector<std::string> bodyPieces, int pauseMs) {
    size_t total = 0;
    for (const auto& piece : bodyPieces)
        total += piece.size();
    // The head is a piece too, so the first pause falls before the body: {"ab", "c"} gives
    // Content-Length 3 and two pauses.
    Reply reply;
    reply.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(total) + "\r\nConnection: close\r\n\r\n");
    for (auto& piece : bodyPieces)
        reply.pieces.push_back(std::move(piece));
    reply.pauseMs = pauseMs;
    return reply;
}

RawHttpServer::Reply RawHttpServer::Chunked(const std::vector<std::string>& bodyPieces,
                                            int pauseMs) {
    Reply reply;
    reply.pieces.push_back("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                           "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    for (const auto& piece : bodyPieces) {
        char size[16];
        // The size is in hex, so 26 bytes are announced as 1a. A piece must not be empty, since a
        // size of 0 ends the body.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        reply.pieces.push_back(size + piece + "\r\n");
    }
    reply.pieces.push_back("0\r\n\r\n");
    reply.pauseMs = pauseMs;
    return reply;
}

std::vector<RawHttpServer::Request> RawHttpServer::Requests() const {
    std::lock_guard lock(mutex);
    return requests;
}

void RawHttpServer::Serve() {
    while (!stopping) {
        int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (stopping)
                return;
            continue;
        }
        // Without this the system may hold a small piece back and join it to the next.
        int on = 1;
        setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Handle(connection);
        close(connection);
    }
}

void RawHttpServer::Handle(int connection) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t needed = std::string::npos;
    while (needed == std::string::npos || data.size() < needed) {
        ssize_t n = recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        data.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos &&
            (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            size_t length = 0;
            // 18 is the length of the text searched for, and a match past headEnd lies in the body
            // and is ignored. With the head ending at 100 and a length of 20, needed is 124.
            size_t at = data.find("\r\nContent-Length: ");
            if (at != std::string::npos && at < headEnd)
                length = std::strtoul(data.c_str() + at + 18, nullptr, 10);
            needed = headEnd + 4 + length;
        }
    }
    Request request{data.substr(0, headEnd), data.substr(headEnd + 4)};
    Reply reply;
    {
        // The request is recorded before the answer goes out, so a client that has its reply finds
        // it in Requests(). The reply is copied, so the pauses below do not hold the mutex.
        std::lock_guard lock(mutex);
        requests.push_back(request);
        auto found = replies.find(request.Target());
        if (found == replies.end())
            found = replies.find("*");
        reply = found != replies.end()
                    ? found->second
                    : Whole("<html><body><h1>404 Not Found</h1></body></html>", 404, "text/html");
    }
    for (size_t i = 0; i < reply.pieces.size(); ++i) {
        if (i > 0 && reply.pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.pauseMs));
        WriteAll(connection, reply.pieces[i]);
    }
    shutdown(connection, SHUT_WR);
}
