// Test support for the network suites: a program directory of the test's own (with its
// Application.ini) and the platform simulator run as a child process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A fresh program directory, made lpAppPath while it lives and removed afterwards.
class TempAppDir {
public:
    TempAppDir();
    ~TempAppDir();
    TempAppDir(const TempAppDir&) = delete;
    TempAppDir& operator=(const TempAppDir&) = delete;

    const std::string& Path() const { return path; } // with a trailing '/'
    // Application.ini, section "System".
    void SetSetting(const std::string& key, const std::string& value);

private:
    std::string path;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// tidra-platform-sim from the build tree, on a free port; stopped when this goes (SIGTERM,
// then SIGKILL if it has not ended after a few seconds).
class SimProcess {
public:
    // Extra command-line arguments after --port 0. Started() is false when the binary is
    // missing or did not come up; Output() then says why.
    explicit SimProcess(const std::vector<std::string>& arguments);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    bool Started() const { return port > 0; }
    int Port() const { return port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port); }
    const std::string& Output() const { return output; }

    static std::string BinaryPath();

private:
    pid_t pid = -1;
    int port = 0;
    std::string output;
};

// A loopback address nothing listens on.
std::string DeadServerUrl();
// A loopback port that was free a moment ago.
int FreePort();
// True once something accepts connections on the loopback port (tries for up to ~10 s).
bool WaitForPort(int port);

// Any program as a child, its output discarded; ended like SimProcess when this goes. Running() is
// false when it could not be started.
class QuietChildProcess {
public:
    explicit QuietChildProcess(std::vector<std::string> argv);
    ~QuietChildProcess();
    QuietChildProcess(const QuietChildProcess&) = delete;
    QuietChildProcess& operator=(const QuietChildProcess&) = delete;
    bool Running() const { return pid > 0; }

private:
    pid_t pid = -1;
};
