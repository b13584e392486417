// Runs one command and prints what it cost: wall time, user and system CPU of the whole
// process (getrusage of the child), the CPU of a steady window that leaves out start-up and
// shut-down, and CPU per thread name, read from /proc/<pid>/task/*/stat while it runs.
//
//   session_bench_measure [--warmup S] [--settle S] -- command args...
//
// Output lines (one figure each, "key value", for the bench script to pick up):
//   measure.wall S / measure.user S / measure.sys S / measure.cpu S
//   measure.steady_wall S / measure.steady_cpu S
//   thread NAME COUNT CPU_S       (threads grouped by name, digits at the end dropped)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct TaskTimes {
    std::string name;
    double cpu = 0; // seconds
};

// utime + stime from a /proc stat line; the name sits in parentheses and may hold spaces.
std::optional<TaskTimes> ReadStat(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    TaskTimes t;
    t.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    // Fields after the name: state(3) ... utime(14) stime(15).
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    static const double tick = double(sysconf(_SC_CLK_TCK));
    t.cpu = double(utime + stime) / tick;
    return t;
}

std::string GroupName(std::string name) {
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) ||
                             name.back() == ':' || name.back() == '-'))
        name.pop_back();
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name.empty() ? "?" : name;
}

double Seconds(const timeval& tv) {
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    double warmup = 3.0, settle = 1.0;
    int first = 1;
    for (; first < argc; ++first) {
        std::string a = argv[first];
        if (a == "--warmup" && first + 1 < argc)
            warmup = std::atof(argv[++first]);
        else if (a == "--settle" && first + 1 < argc)
            settle = std::atof(argv[++first]);
        else if (a == "--") {
            ++first;
            break;
        } else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr,
                     "usage: session_bench_measure [--warmup S] [--settle S] -- command...\n");
        return 64;
    }

    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("session_bench_measure: fork");
        return 1;
    }
    if (pid == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "session_bench_measure: cannot run %s: %s\n", argv[first],
                     std::strerror(errno));
        _exit(127);
    }

    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    std::map<long, TaskTimes> tasks;                // last reading of every thread seen
    std::vector<std::pair<double, double>> samples; // (seconds since start, process CPU)
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        double now =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (auto whole = ReadStat(proc / "stat"))
            samples.emplace_back(now, whole->cpu);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(proc / "task", ec)) {
            long tid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
            if (auto t = ReadStat(entry.path() / "stat"))
                tasks[tid] = *t;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("measure.wall %.3f\n", wall);
    std::printf("measure.user %.3f\n", Seconds(usage.ru_utime));
    std::printf("measure.sys %.3f\n", Seconds(usage.ru_stime));
    std::printf("measure.cpu %.3f\n", Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    // The steady window: from the end of the warm-up to `settle` seconds before the last
    // sample, so start-up (GL, shaders, connection) and the encoder flush stay out.
    const std::pair<double, double>* from = nullptr;
    const std::pair<double, double>* to = nullptr;
    double last = samples.empty() ? 0 : samples.back().first;
    for (const auto& s : samples) {
        if (!from && s.first >= warmup)
            from = &s;
        if (s.first <= last - settle)
            to = &s;
    }
    if (from && to && to->first > from->first) {
        std::printf("measure.steady_wall %.3f\n", to->first - from->first);
        std::printf("measure.steady_cpu %.3f\n", to->second - from->second);
    }
    std::map<std::string, std::pair<int, double>> groups;
    for (const auto& [tid, t] : tasks) {
        auto& g = groups[GroupName(t.name)];
        ++g.first;
        g.second += t.cpu;
    }
    for (const auto& [name, g] : groups)
        std::printf("thread %s %d %.2f\n", name.c_str(), g.first, g.second);
    std::fflush(stdout);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
