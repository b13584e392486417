/*
 * Gives network tests a temporary application directory, byte-exact file access, child processes
 * and loopback ports. SimProcess starts the simulator and blocks until its first output line
 * arrives, from which it takes the port; a failed start leaves a message in output instead of
 * throwing. QuietChildProcess runs any command with its streams discarded, and WaitForPort can
 * then tell when a server accepts connections. Both process types end their child in the
 * destructor, so the object has to live as long as the child is needed.
 */
#include "net_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/application_file.h"
#include "base/paths.h"

extern char** environ;

TempAppDir::TempAppDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tidra-net-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real directory name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("TempAppDir: mkdtemp failed");
    path = pattern + "/";
    SetAppPath(path);
}

TempAppDir::~TempAppDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ec);
}

void TempAppDir::SetSetting(const std::string& key, const std::string& value) {
    ApplicationFile::WriteString(key, value);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string SimProcess::BinaryPath() {
    return std::string(TIDRA_BINARY_DIR) + "/tools/platform-sim/tidra-platform-sim";
}

SimProcess::SimProcess(const std::vector<std::string>& arguments) {
    std::string binary = BinaryPath();
    if (access(binary.c_str(), X_OK) != 0) {
        output = binary + " is missing";
        return;
    }
    std::vector<std::string> args{binary, "--port", "0"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers refer to the buffers of args, which must stay unchanged until the spawn; the
    // null entry ends the list.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // The child's copies of both pipe ends close on exec, while the duplicate made on its standard
    // output stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    int spawned = posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held this write end, the read loop would not see end of file after the
    // child exits.
    close(pipeFds[1]);
    if (spawned != 0) {
        pid = -1;
        close(pipeFds[0]);
        output = "cannot start " + binary;
        return;
    }
    // The first line names the address; end of file means the simulator gave up.
    char c;
    while (read(pipeFds[0], &c, 1) == 1 && c != '\n')
        output += c;
    close(pipeFds[0]);
    // The last colon is the one before the port, so a colon in a URL scheme does not matter:
    // ":8123" gives 8123.
    size_t colon = output.rfind(':');
    if (output.find("listening on") != std::string::npos && colon != std::string::npos)
        port = std::atoi(output.c_str() + colon + 1);
}

namespace {

// SIGTERM, then SIGKILL if the child has not gone after about five seconds.
void EndChild(pid_t pid) {
    // kill treats 0 as the caller's process group and -1 as all processes it may signal, so a
    // child that did not start must stop here.
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        usleep(20 * 1000);
    }
    kill(pid, SIGKILL);
    // Waiting again after SIGKILL reaps the child, so no zombie is left.
    waitpid(pid, &status, 0);
}

} // namespace

SimProcess::~SimProcess() {
    EndChild(pid);
}

std::string DeadServerUrl() {
    return "http://127.0.0.1:" + std::to_string(FreePort());
}

int FreePort() {
    // Bind a port and close it again: nothing listens there afterwards.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the kernel to choose one, and getsockname then reads back its choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Tries 200 times with 50 ms between, about ten seconds in all, using a new socket each time
// because one whose connect failed cannot be reused portably.
bool WaitForPort(int port) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (open)
            return true;
        usleep(50 * 1000);
    }
    return false;
}

QuietChildProcess::QuietChildProcess(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& arg : argv)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
}

QuietChildProcess::~QuietChildProcess() {
    EndChild(pid);
}
