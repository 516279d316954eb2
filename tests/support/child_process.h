// A helper program run as a child process, for tests about what two processes see: it is started with its
// arguments and its standard input and output connected to this process; it runs until its input is closed.
#pragma once

#include <string>
#include <vector>

namespace childtest {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // The next line the child writes, without its line end; empty when it ends first.
    std::string readLine();
    // Closes the child's input and waits for it; its exit status (-1 when it could not be had).
    int stop();

private:
    bool started_ = false;
    bool stopped_ = false;
    int status_ = -1;
#if defined(_WIN32)
    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
#else
    int pid_ = -1;
    int input_ = -1;
    int output_ = -1;
#endif
};

}  // namespace childtest
