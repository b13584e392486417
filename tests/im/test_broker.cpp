/*
 * Runs a real mosquitto, its command-line clients and a byte relay for the chat tests. The
 * programs run as child processes whose output goes to files in temporary folders, and results are
 * read back from those files. The broker's password file, configuration and port are made once in
 * its constructor, so it can be stopped and started again at the same address. A subscriber has to
 * be confirmed before anything is published for it, and its payloads are collected after it exits.
 * The relay works on its own thread and shares a mutex-guarded byte allowance with the test.
 */
#include "test_broker.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves this declaration to the program. Children get the test's own environment through
// it.
extern char** environ;

namespace {

sockaddr_in LoopbackAddress(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The result is
// 0 on failure, which TestBroker::Start reports as "no free port".
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = LoopbackAddress(0);
    socklen_t len = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    close(fd);
    return port;
}

// Makes a real connection and closes it without sending a byte. The broker therefore never answers
// it with a CONNACK, and tests that count those lines are not disturbed.
bool PortOpen(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = LoopbackAddress(port);
    bool open = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return open;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Turns two digits into one byte, so "6869" gives "hi". An odd digit at the end is ignored, and
// std::stoi throws if a pair does not start with a hex digit.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

} // namespace

ChildProcess::~ChildProcess() {
    Kill();
}

// Returns true once the child is spawned, not when it is ready. An earlier child must have been
// ended by Wait or Kill, because its pid is overwritten here.
bool ChildProcess::Start(const std::vector<std::string>& argv, const std::string& outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The actions run in the order they were added: descriptor 1 must already be the output file
    // when 2 is made a copy of it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The argument array has to end with a null pointer. The other entries point into argv's
    // strings, which outlive the spawn call.
    args.push_back(nullptr);
    pid_t child = -1;
    int rc = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    pid = child;
    return true;
}

// Returns the exit code, or -1 if there is no child, if it was ended by a signal, or if the limit
// passes, in which case the child is killed too.
int ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid <= 0)
        return -1;
    int status = 0;
    bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended) {
        Kill();
        return -1;
    }
    // The child has been reaped and its pid may be given to another process, so a later Kill must
    // not signal it.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Asks with SIGTERM first, so the broker can shut down in order, and uses SIGKILL after 5 s. Both
// paths reap the child, and a second call does nothing.
void ChildProcess::Kill() {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                   std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    pid = -1;
}

TestBroker::TestBroker() : dir(MakeTempDir("tidra-im-broker")), port(FreePort()) {
    std::string passwd = dir + "/passwd";
    ChildProcess make;
    if (!make.Start({"mosquitto_passwd", "-b", "-c", passwd, "vqpx", "vqpx"},
                    dir + "/passwd.log") ||
        make.Wait(std::chrono::seconds(10)) != 0)
        error = "mosquitto_passwd failed: " + ReadAll(dir + "/passwd.log");
    std::filesystem::permissions(passwd, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    std::ofstream conf(dir + "/mosquitto.conf");
    // Refusing anonymous clients makes a wrong password fail, no persistence means a restart
    // begins without old sessions, and full logging provides the lines the tests count.
    conf << "listener " << port << " 127.0.0.1\n"
         << "allow_anonymous false\n"
         << "password_file " << passwd << "\n"
         << "persistence false\n"
         << "log_dest file " << dir << "/mosquitto.log\n"
         << "log_type all\n";
    // Started as root, mosquitto switches to an unprivileged user, who could not get into this
    // folder: mkdtemp gives access to its owner only.
    if (geteuid() == 0)
        conf << "user root\n";
}

TestBroker::~TestBroker() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

// Returns only when the port accepts connections, so callers can connect at once. An error is
// kept, and each later call then fails straight away.
bool TestBroker::Start() {
    if (!error.empty())
        return false;
    if (port == 0) {
        error = "no free port";
        return false;
    }
    if (!broker.Start({"mosquitto", "-c", dir + "/mosquitto.conf"}, dir + "/mosquitto.out")) {
        error = "mosquitto could not be started";
        return false;
    }
    if (!WaitUntil([&] { return PortOpen(port); }, std::chrono::seconds(10))) {
        error = "mosquitto did not listen: " + ReadAll(dir + "/mosquitto.out") + LogText();
        broker.Kill();
        return false;
    }
    return true;
}

void TestBroker::Stop() {
    broker.Kill();
}

std::string TestBroker::Url() const {
    return "tcp://127.0.0.1:" + std::to_string(port);
}

std::string TestBroker::LogText() const {
    return ReadAll(dir + "/mosquitto.log");
}

// With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so true means the broker has
// the message. No shell is involved, so quotes and odd bytes in the payload need no escaping.
bool TestBroker::Publish(const std::string& topic, const std::string& payload) const {
    ChildProcess pub;
    if (!pub.Start({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port), "-u", "vqpx",
                    "-P", "vqpx", "-q", "1", "-t", topic, "-m", payload},
                   dir + "/pub.log"))
        return false;
    return pub.Wait(std::chrono::seconds(10)) == 0;
}

TestRelay::TestRelay(int broker) : brokerPort(broker) {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = LoopbackAddress(0);
    socklen_t len = sizeof(addr);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        listen(listener, 4) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    // Started last, because Run uses the listener set up above.
    thread = std::thread([this] { Run(); });
}

// The thread looks at stop after each 10 ms poll. It must be joined before the listener is closed,
// since Run still polls that descriptor.
TestRelay::~TestRelay() {
    stop = true;
    thread.join();
    close(listener);
}

std::string TestRelay::Url() const {
    return "tcp://127.0.0.1:" + std::to_string(port);
}

// Sets how many more bytes may go from the broker to the client; the other direction is never held
// back.
void TestRelay::HoldAfter(size_t bytes) {
    std::lock_guard lock(mutex);
    allowance = bytes;
}

void TestRelay::Release() {
    std::lock_guard lock(mutex);
    // SIZE_MAX stands for no limit, and Pump does not count it down.
    allowance = SIZE_MAX;
}

void TestRelay::Run() {
    // One client at a time, which is all the tests need.
    while (!stop) {
        pollfd wait{listener, POLLIN, 0};
        if (poll(&wait, 1, 10) <= 0)
            continue;
        int client = accept(listener, nullptr, nullptr);
        if (client >= 0) {
            Pump(client);
            close(client);
        }
    }
}

void TestRelay::Pump(int client) {
    int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = LoopbackAddress(brokerPort);
    if (connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(server);
        return;
    }
    std::string held; // broker bytes not passed on yet
    char buf[4096];
    while (!stop) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // A timeout leaves both revents at zero and the loop goes on to the part below, so held
        // bytes leave soon after Release even if neither side sends anything.
        poll(fds, 2, 10);
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(client, buf, sizeof(buf));
            if (n <= 0 || write(server, buf, static_cast<size_t>(n)) != n)
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = read(server, buf, sizeof(buf));
            if (n <= 0)
                break;
            held.append(buf, static_cast<size_t>(n));
        }
        size_t pass;
        {
            std::lock_guard lock(mutex);
            // With an allowance of 4 and 9 bytes held, 4 go out, the allowance drops to 0 and 5
            // stay. After Release the same line yields those 5. The lock ends before the write, so
            // HoldAfter and Release never wait for a socket.
            pass = std::min(allowance, held.size());
            if (allowance != SIZE_MAX)
                allowance -= pass;
        }
        if (pass > 0) {
            if (write(client, held.data(), pass) != static_cast<ssize_t>(pass))
                break;
            held.erase(0, pass);
        }
    }
    close(server);
}

TestSubscriber::TestSubscriber(const TestBroker& broker, const std::string& topic, int count)
    : outputFile(MakeTempDir("tidra-im-sub") + "/sub.out") {
    // Hex payloads on marked lines, so debug output and binary bytes cannot be confused.
    // Line-buffered, so the confirmation is visible in the file while it runs.
    process.Start({"stdbuf",
                   "-oL",
                   "mosquitto_sub",
                   "-d",
                   "-h",
                   "127.0.0.1",
                   "-p",
                   std::to_string(broker.Port()),
                   "-u",
                   "vqpx",
                   "-P",
                   "vqpx",
                   "-q",
                   "1",
                   "-t",
                   topic,
                   "-C",
                   std::to_string(count),
                   "-W",
                   "30",
                   "-F",
                   "PAYLOAD:%x"},
                  outputFile);
}

// Looks for the line that mosquitto_sub prints in debug mode when the broker confirms the
// subscription.
bool TestSubscriber::WaitSubscribed(std::chrono::milliseconds limit) {
    return WaitUntil(
        [&] { return ReadAll(outputFile).find("received SUBACK") != std::string::npos; }, limit);
}

// Can be used once, since it deletes the output folder. If the limit passes, Wait kills the
// subscriber and the payloads written so far are still returned.
std::vector<std::string> TestSubscriber::Payloads(std::chrono::milliseconds limit) {
    process.Wait(limit);
    std::vector<std::string> payloads;
    std::istringstream lines(ReadAll(outputFile));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("PAYLOAD:", 0) == 0)
            payloads.push_back(FromHex(line.substr(8)));
    }
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(outputFile).parent_path(), ignored);
    return payloads;
}

// The condition is checked before the clock, so it runs at least once even with a limit of zero.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string MakeTempDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    // mkdtemp writes the final name over the X characters, so it needs a writable copy with its
    // own terminator. The result is empty if no folder could be made.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const char* made = mkdtemp(buf.data());
    return made ? std::string(made) : std::string();
}
