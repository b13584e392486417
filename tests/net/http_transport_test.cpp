/*
 * Exercises the HTTP layer against a raw server whose replies the tests write, looking at the
 * bytes that were sent and at what the caller gets back. The API functions take a path, use the
 * address from the settings and return the length of the response text; the transfer functions
 * take a whole address and return a libcurl code, or -1 for arguments they refuse. An image
 * download takes its address by reference and replaces it with the path of the stored file only on
 * success. Settings and the head folder live in a temporary app folder that each fixture object
 * makes anew.
 */
#include "net/http_transport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/log.h"
#include "net_test_support.h"
#include "raw_http_server.h"

namespace fs = std::filesystem;

namespace {

class HttpTransportTest : public testing::Test {
protected:
    // The slash at the end is deliberate: the request line must still read "/p" and not "//p" when
    // the path is joined to it.
    void SetUp() override { home.SetSetting("apiaddr", server.Url() + "/"); }

    // The request's header lines without the two that libcurl adds on its own.
    static std::vector<std::string> OurHeaderLines(const RawHttpServer::Request& request) {
        // Host changes with the port and Content-Length with the body, so both are left out of the
        // comparison; the order of the remaining lines is kept.
        std::vector<std::string> lines;
        for (const auto& line : request.HeaderLines())
            if (line.rfind("Host:", 0) != 0 && line.rfind("Content-Length:", 0) != 0)
                lines.push_back(line);
        return lines;
    }

    // The head folder must exist, or the directory iterator throws. Entries come in no fixed
    // order, so callers compare against a single name.
    std::vector<std::string> HeadFolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(home.Path() + "head"))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempAppDir home;
    RawHttpServer server;
};

// Expected at the start of every request, GET or POST. Extra lines come directly after these
// three, and the form lines after those.
const std::vector<std::string> kFirstLines = {"JOKE: corvanelive!", "Accept: application/json",
                                              "charset: utf-8"};
// "Expect:" with no value is not sent: it only stops libcurl's own 100-continue line.
const std::vector<std::string> kFormLastLines = {
    "Cache-Control: no-cache", "Postman-Token: 7b1d0f3e-9a2c-4e85-b6d0-13f9c2a7e4b8",
    "Content-Type:multipart/form-data; boundary=----WebKitFormBoundary7MA4YWxkTrZu0gW"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(HttpTransportTest, HeaderSetsGoInOrderWithTheExtraLinesFourth) {
    server.SetReply("/p", RawHttpServer::Whole("{}"));
    std::string a, b, c;
    // The 2 is the length of "{}". Each call gets a string of its own, because text already in the
    // response counts in the result.
    ASSERT_EQ(HttpPostForm("/p", "x", a), 2);
    ASSERT_EQ(HttpPostFormWithHeaders("/p", "x", {"Authorization: tok"}, b), 2);
    ASSERT_EQ(HttpGetWithHeaders("/p", {"Authorization: tok", "X-Two: 2"}, c), 2);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "POST /p HTTP/1.1");
    EXPECT_EQ(OurHeaderLines(requests[0]), Join({kFirstLines, kFormLastLines}));
    EXPECT_EQ(OurHeaderLines(requests[1]),
              Join({kFirstLines, {"Authorization: tok"}, kFormLastLines}));
    EXPECT_EQ(requests[2].head.substr(0, requests[2].head.find("\r\n")), "GET /p HTTP/1.1");
    // A GET has no body, so the form lines, Content-Type among them, must be absent.
    EXPECT_EQ(OurHeaderLines(requests[2]), Join({kFirstLines, {"Authorization: tok", "X-Two: 2"}}));
}

TEST_F(HttpTransportTest, TheClientKeyIsASetting) {
    home.SetSetting("clientkey", "other-key");
    server.SetReply("/p", RawHttpServer::Whole("{}"));
    std::string response;
    HttpGetWithHeaders("/p", {}, response);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // The key travels in the first header line, and the setting replaces its default there.
    EXPECT_EQ(OurHeaderLines(requests[0]).front(), "JOKE: other-key");
}

TEST_F(HttpTransportTest, PostBodiesGoByteForByte) {
    // The length is given because the zero byte would otherwise end the text after "a". The eight
    // bytes are a, 0, b, CR, LF, FF and two dashes, chosen to catch any handling as text.
    const std::string body("a\0b\r\n\xff--", 8);
    std::string response;
    HttpPostForm("/p", body, response);
    std::string empty;
    // With a header list, even an empty one, an empty body is sent as a POST of length 0.
    // HttpPostForm refuses the same body.
    HttpPostFormWithHeaders("/p", "", {}, empty);

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, body);
    EXPECT_NE(requests[0].head.find("\r\nContent-Length: 8"), std::string::npos);
    EXPECT_EQ(requests[1].head.substr(0, 5), "POST ");
    EXPECT_NE(requests[1].head.find("\r\nContent-Length: 0"), std::string::npos);
    EXPECT_EQ(requests[1].body, "");
}

TEST_F(HttpTransportTest, AnEmptyFormBodySendsNothing) {
    std::string response;
    // The -1 means that no request was made, unlike the 0 for a request that brought no text back.
    EXPECT_EQ(HttpPostForm("/p", "", response), -1);
    EXPECT_TRUE(server.Requests().empty());
}

struct ReplyCase {
    const char* what;
    RawHttpServer::Reply reply;
    std::string kept;
};

TEST_F(HttpTransportTest, RepliesAreKeptWholeAndCutAfterTheirLastBrace) {
    // The cut is made on the whole text, not block by block: in the three-piece reply the brace
    // closing the object arrives alone and must survive, while the comment after it goes. Status
    // and content type play no part, so an error page with a style sheet keeps everything up to
    // that brace.
    const ReplyCase cases[] = {
        {"trailing newline", RawHttpServer::Whole("{\"api_code\":200}\n"), "{\"api_code\":200}"},
        {"first block without a brace",
         RawHttpServer::Pieces({"{\"api_code\":", "200,\"x\":\"}\"}"}, 50),
         "{\"api_code\":200,\"x\":\"}\"}"},
        {"brace-less last block",
         RawHttpServer::Pieces({"{\"a\":{\"b\":1}", "}", "\n<!-- served -->\n"}, 50),
         "{\"a\":{\"b\":1}}"},
        {"slow chunked", RawHttpServer::Chunked({"{\"data\":[", "1,2,", "3]}", "\r\n"}, 100),
         "{\"data\":[1,2,3]}"},
        {"HTML error page",
         RawHttpServer::Whole("<html><body>502 Bad Gateway</body></html>", 502, "text/html"), ""},
        {"HTML with braces",
         RawHttpServer::Whole("<html><style>p{color:red}</style>oops</html>", 500, "text/html"),
         "<html><style>p{color:red}"},
        {"empty body", RawHttpServer::Whole(""), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetReply("/r", c.reply);
        std::string response;
        EXPECT_EQ(HttpGetWithHeaders("/r", {}, response), static_cast<int>(c.kept.size()));
        EXPECT_EQ(response, c.kept);
    }
}

TEST_F(HttpTransportTest, TextAlreadyInTheResponseIsLeftAlone) {
    server.SetReply("/html", RawHttpServer::Whole("<p>no braces</p>", 500, "text/html"));
    std::string response = "{kept}";
    // Nothing of the brace-less page stays, and the result is the length of the whole string, 6
    // for "{kept}".
    EXPECT_EQ(HttpGetWithHeaders("/html", {}, response), 6);
    EXPECT_EQ(response, "{kept}");
}

TEST_F(HttpTransportTest, ADeadServerGivesAnEmptyText) {
    home.SetSetting("apiaddr", DeadServerUrl());
    std::string response;
    EXPECT_EQ(HttpPostForm("/p", "x", response), 0);
    EXPECT_EQ(HttpGetWithHeaders("/p", {}, response), 0);
    EXPECT_EQ(response, "");
}

TEST_F(HttpTransportTest, TransferResults) {
    server.SetReply("/r", RawHttpServer::Whole("{}"));
    std::string response;
    HttpHeaderLines none;
    EXPECT_EQ(HttpPostTransfer("", "x", nullptr, response, OnDefaultHttpComplete), -1);
    // An empty body is refused only without a header list. The same call with `&none` further down
    // goes through.
    EXPECT_EQ(HttpPostTransfer(server.Url() + "/r", "", nullptr, response, OnDefaultHttpComplete),
              -1);
    EXPECT_EQ(HttpGetTransfer("", none, response, OnDefaultHttpComplete), -1);
    // Checked before the first valid transfer, so it proves that the three refusals never reached
    // the server.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(HttpPostTransfer(server.Url() + "/r", "", &none, response, OnDefaultHttpComplete),
              CURLE_OK);
    EXPECT_EQ(HttpGetTransfer(server.Url() + "/r", none, response, OnDefaultHttpComplete),
              CURLE_OK);
    EXPECT_EQ(HttpGetTransfer(DeadServerUrl() + "/r", none, response, OnDefaultHttpComplete),
              CURLE_COULDNT_CONNECT);
    // Only HTTP and HTTPS are spoken, whatever an address names.
    EXPECT_EQ(HttpGetTransfer("file:///etc/hostname", none, response, OnDefaultHttpComplete),
              CURLE_UNSUPPORTED_PROTOCOL);
}

TEST(HttpWriteCallback, KeepsWholeBlocksAndRefusesMissingTargets) {
    std::string text;
    char block[] = "ab}cd";
    EXPECT_EQ(OnDefaultHttpComplete(block, 1, 5, &text), 5u);
    // The callback stores the block complete, including the "cd" after the brace. Cutting here
    // would lose data, as a later block may still bring the closing brace.
    EXPECT_EQ(text, "ab}cd");
    // libcurl takes a count smaller than the block as a write error and aborts the transfer, so 0
    // stops it when there is nowhere to store the data.
    EXPECT_EQ(OnDefaultHttpComplete(block, 1, 5, nullptr), 0u);
    EXPECT_EQ(OnDefaultHttpComplete(nullptr, 1, 5, &text), 0u);
}

// A reply of numbers in an object, `bytes` long.
std::string JsonOfSize(size_t bytes) {
    // The opening is 9 characters, each "1," adds 2 and the ending 3, so even sizes are met
    // exactly: for 20 the loop stops at 17 and the ending makes 20. Both callers pass even sizes,
    // which the test at the limit depends on.
    std::string text = "{\"data\":[";
    while (text.size() + 4 < bytes)
        text += "1,";
    return text + "1]}";
}

TEST_F(HttpTransportTest, OversizedRepliesAreRefusedWithAWarning) {
    const std::string big = JsonOfSize(kMaxApiReplyBytes + 1000);
    const std::string atLimit = JsonOfSize(kMaxApiReplyBytes);
    std::vector<std::string> pieces;
    // The 4195304 bytes become four pieces of 1 MiB and a last one of 1000 bytes, so the limit is
    // passed only by the final piece.
    for (size_t at = 0; at < big.size(); at += 1 << 20)
        pieces.push_back(big.substr(at, 1 << 20));
    // A length header can give the size away at the start, but a chunked reply shows it only while
    // it arrives, so both need a case. A reply of exactly the limit is accepted.
    const struct {
        const char* what;
        RawHttpServer::Reply reply;
        size_t kept;
    } cases[] = {
        {"with a length", RawHttpServer::Whole(big), 0},
        {"chunked, no length", RawHttpServer::Chunked(pieces, 0), 0},
        {"at the limit", RawHttpServer::Whole(atLimit), atLimit.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.SetReply("/big", c.reply);
        LogCapture log;
        std::string response;
        EXPECT_EQ(HttpGetWithHeaders("/big", {}, response), int(c.kept));
        // A refused reply leaves nothing behind, not even the part that came before the limit.
        EXPECT_EQ(response.size(), c.kept);
        EXPECT_EQ(log.Contains("the reply to '/big' is larger than 4194304 bytes"), c.kept == 0);
    }
}

// The length 8 covers the PNG signature, and 300 filler bytes follow. There is no closing brace in
// it, so an image cut the way API replies are would come out empty.
const std::string kImageBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x07');

TEST_F(HttpTransportTest, DownloadImageStoresTheLastSegmentInTheHeadFolder) {
    server.SetReply("/a/b/face.png", RawHttpServer::Whole(kImageBytes, 200, "image/png"));
    std::string address = server.Url() + "/a/b/face.png";
    ASSERT_EQ(DownloadImage(address), 1);
    // The argument is both input and output: the address goes in and the local path comes out.
    EXPECT_EQ(address, home.Path() + "head/face.png");
    EXPECT_EQ(ReadFileBytes(address), kImageBytes);

    // No '/' at all: an address such as host:port, stored as user.png.
    server.SetReply("/", RawHttpServer::Whole(kImageBytes, 200, "image/png"));
    std::string bare = "127.0.0.1:" + std::to_string(server.Port());
    ASSERT_EQ(DownloadImage(bare), 1);
    EXPECT_EQ(bare, home.Path() + "head/user.png");

    std::string empty;
    // An empty address gives -1, while a download that was tried and failed gives 0.
    EXPECT_EQ(DownloadImage(empty), -1);
}

TEST_F(HttpTransportTest, AnImageBeyondItsLimitIsNotDownloaded) {
    // Too large by the 308 bytes of the small image, once with an announced length and once in two
    // chunks without one.
    const std::string huge = kImageBytes + std::string(kMaxImageBytes, '\x07');
    for (const RawHttpServer::Reply& reply :
         {RawHttpServer::Whole(huge, 200, "image/png"),
          RawHttpServer::Chunked({huge.substr(0, huge.size() / 2), huge.substr(huge.size() / 2)},
                                 0)}) {
        server.SetReply("/a/huge.png", reply);
        LogCapture log;
        std::string address = server.Url() + "/a/huge.png";
        EXPECT_EQ(DownloadImage(address), 0);
        EXPECT_EQ(address, server.Url() + "/a/huge.png");
        EXPECT_FALSE(fs::exists(home.Path() + "head/huge.png"));
        EXPECT_TRUE(log.Contains("is larger than 33554432 bytes; not downloaded"));
    }
}

TEST_F(HttpTransportTest, UnsafeNamesFallBackToUserPng) {
    server.SetReply("*", RawHttpServer::Whole(kImageBytes, 200, "image/png"));
    // The last segments are empty, ".", "..", one with backslashes, one with a zero byte and one
    // of 304 characters, longer than the 255 that common file systems allow. The download still
    // succeeds; only the name is replaced.
    const std::string addresses[] = {
        server.Url() + "/img/",
        server.Url() + "/img/.",
        server.Url() + "/img/..",
        server.Url() + "/img/..\\..\\evil.png",
        server.Url() + std::string("/img/a\0b.png", 12),
        server.Url() + "/img/" + std::string(300, 'n') + ".png",
    };
    for (const auto& original : addresses) {
        SCOPED_TRACE(original);
        std::string address = original;
        ASSERT_EQ(DownloadImage(address), 1);
        EXPECT_EQ(address, home.Path() + "head/user.png");
        EXPECT_EQ(HeadFolderEntries(), std::vector<std::string>{"user.png"});
        // Removed so that the next round has to write user.png itself and cannot pass on this
        // one's file.
        fs::remove(address);
    }
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(home.Path()))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    // Nothing but the settings file and the head folder may lie at the top, so no name with ".."
    // in it led to a file outside head.
    EXPECT_EQ(top, (std::vector<std::string>{"Application.ini", "head"}));
}

TEST_F(HttpTransportTest, AFailedDownloadLeavesAddressAndOldFileAlone) {
    fs::create_directories(home.Path() + "head");
    // Has the same name as both downloads, so a failure that had already opened or emptied the
    // target would show as lost content.
    WriteFileBytes(home.Path() + "head/face.png", "old");
    for (const std::string& address :
         {server.Url() + "/missing/face.png", DeadServerUrl() + "/x/face.png"}) {
        SCOPED_TRACE(address);
        std::string inOut = address;
        EXPECT_EQ(DownloadImage(inOut), 0);
        EXPECT_EQ(inOut, address);
        EXPECT_EQ(ReadFileBytes(home.Path() + "head/face.png"), "old");
        // No partly written or temporary file may remain beside the old one.
        EXPECT_EQ(HeadFolderEntries(), std::vector<std::string>{"face.png"});
    }
}

TEST_F(HttpTransportTest, DownloadImageFollowsRedirects) {
    server.SetReply("/a/b/face.png", RawHttpServer::Whole(kImageBytes, 200, "image/png"));
    server.SetReply("/moved.png",
                    RawHttpServer::Reply{{"HTTP/1.1 302 Found\r\nLocation: /a/b/face.png\r\n"
                                          "Content-Length: 0\r\nConnection: close\r\n\r\n"},
                                         0});
    std::string address = server.Url() + "/moved.png";
    ASSERT_EQ(DownloadImage(address), 1);
    // The file is named after the address that was asked for, not the one the redirect led to,
    // although the bytes come from face.png.
    EXPECT_EQ(address, home.Path() + "head/moved.png");
    EXPECT_EQ(ReadFileBytes(address), kImageBytes);
}

// HTTPS keeps libcurl's certificate checks: a server with a certificate nobody signed is
// refused, for API requests and image downloads alike.
TEST_F(HttpTransportTest, HttpsRefusesAnUnverifiedCertificate) {
    std::string key = home.Path() + "key.pem", cert = home.Path() + "cert.pem";
    // The certificate names the loopback address it is served on, so the host check has nothing to
    // object to and the missing trusted signer is what remains to refuse.
    std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                       "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                       key + " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
        GTEST_SKIP() << "openssl cannot make a test certificate";
    int port = FreePort();
    QuietChildProcess tls({"openssl", "s_server", "-quiet", "-www", "-accept",
                           "127.0.0.1:" + std::to_string(port), "-cert", cert, "-key", key});
    // The process may run before it listens. Without waiting for the port, the transfer could fail
    // to connect and give a different code.
    if (!tls.Running() || !WaitForPort(port))
        GTEST_SKIP() << "openssl s_server did not start";
    std::string url = "https://127.0.0.1:" + std::to_string(port);

    std::string response;
    EXPECT_EQ(HttpGetTransfer(url + "/", {}, response, OnDefaultHttpComplete),
              CURLE_PEER_FAILED_VERIFICATION);
    home.SetSetting("apiaddr", url);
    // The API call has no libcurl code to return, so a refused certificate looks like a dead
    // server: 0 and no text.
    EXPECT_EQ(HttpGetWithHeaders("/v1/live/list", {}, response), 0);
    std::string image = url + "/face.png";
    EXPECT_EQ(DownloadImage(image), 0);
}

} // namespace
