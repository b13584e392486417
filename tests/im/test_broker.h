// Real mosquitto brokers and command-line clients for the messaging tests. Each test owns
// a private broker on a free loopback port (password file with user and password "vqpx"),
// so tests can stop and restart theirs without disturbing others running in parallel.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A child process with its standard output and error in a file.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // False when the program could not be started.
    bool Start(const std::vector<std::string>& argv, const std::string& outputFile);
    // Waits for the process to end on its own (up to `limit`, then kills it); its exit code,
    // -1 when killed or not running.
    int Wait(std::chrono::milliseconds limit);
    void Kill();
    bool Running() const { return pid > 0; }

private:
    int pid = -1;
};

class TestBroker {
public:
    TestBroker();
    ~TestBroker();
    TestBroker(const TestBroker&) = delete;
    TestBroker& operator=(const TestBroker&) = delete;

    // Starts mosquitto (again on the same port after Stop); false with the reason in
    // Error(). The log (LogText) runs on across restarts.
    bool Start();
    void Stop();

    int Port() const { return port; }
    std::string Url() const; // "tcp://127.0.0.1:PORT"
    const std::string& Error() const { return error; }
    std::string LogText() const;

    // mosquitto_pub of one message; true when it exited 0.
    bool Publish(const std::string& topic, const std::string& payload) const;

private:
    std::string dir;
    int port = 0;
    ChildProcess broker;
    std::string error;
};

// A TCP relay in front of a broker that can hold back what the broker says, to catch the
// client between two answers (say after the connection was accepted and before the
// subscription is confirmed).
class TestRelay {
public:
    explicit TestRelay(int brokerPort);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    std::string Url() const;
    // From now on pass at most `bytes` more bytes from the broker to the client.
    void HoldAfter(size_t bytes);
    void Release();

private:
    void Run();
    void Pump(int client);

    int brokerPort;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    size_t allowance = SIZE_MAX; // guarded by mutex
    std::thread thread;
};

// mosquitto_sub on one topic, collecting payloads byte for byte.
class TestSubscriber {
public:
    explicit TestSubscriber(const TestBroker& broker, const std::string& topic, int count = 1);
    // Waits until the broker confirmed the subscription.
    bool WaitSubscribed(std::chrono::milliseconds limit);
    // Waits for the process to end (it exits after `count` messages) and returns the
    // payloads received.
    std::vector<std::string> Payloads(std::chrono::milliseconds limit);

private:
    std::string outputFile;
    ChildProcess process;
};

// Polls `done` every few milliseconds until it holds or `limit` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A fresh temporary directory (removed by the caller or left for inspection).
std::string MakeTempDir(const std::string& prefix);
