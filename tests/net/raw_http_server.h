// A plain HTTP/1.1 server for the transport tests, on a loopback port of its own: it
// records each request exactly as it arrived (head and body) and answers with a scripted
// reply written in pieces, optionally pausing between them, so a client sees a reply in
// several blocks, chunked, slow, or as an HTML error page. One connection at a time, each
// closed after its reply.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
public:
    struct Reply {
        std::vector<std::string> pieces; // written one after another, each flushed
        int pauseMs = 0;                 // between pieces, so they arrive as separate blocks
    };
    struct Request {
        std::string head; // request line and header lines, CR LF each, without the blank line
        std::string body;
        std::string Target() const;                   // "/v1/live/list"
        std::vector<std::string> HeaderLines() const; // in the order sent
    };

    RawHttpServer();
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int Port() const { return port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }

    // The reply for a request target (path and query as sent); "*" sets the reply for any
    // other target, which is otherwise an HTML 404 page.
    void SetReply(const std::string& target, Reply reply);
    // A complete response with this status and body, in one piece.
    static Reply Whole(const std::string& body, int status = 200,
                       const std::string& type = "application/json");
    // The body split into pieces, sent with a Content-Length and pauses between pieces.
    static Reply Pieces(std::vector<std::string> bodyPieces, int pauseMs);
    // The body pieces sent with chunked transfer encoding, one chunk each.
    static Reply Chunked(const std::vector<std::string>& bodyPieces, int pauseMs);

    std::vector<Request> Requests() const;

private:
    void Serve();
    void Handle(int connection);

    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::map<std::string, Reply> replies; // guarded by mutex
    std::vector<Request> requests;        // guarded by mutex
    std::thread thread;
};
