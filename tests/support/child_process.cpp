/*
 * Starts a helper program with two pipes in place of its standard input and output, once on
 * Windows handles and once on POSIX descriptors. The constructor keeps the parent's end of each
 * pipe, readLine() takes the child's output from one, and stop() closes the other, which the child
 * sees as the end of its input. The exit status is stored at the first stop(), and the destructor
 * calls stop() too, so an explicit call is optional.
 */
#include "child_process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "program_command.h"

extern char** environ;
#endif

namespace childtest {

#if defined(_WIN32)

namespace {

// One argument quoted as the C runtime splits a command line.
std::string Quoted(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote, so a run is held back until the next
        // character is known: a\b stays as it is, while a\"b becomes a\\\"b (2 * 1 + 1 backslashes
        // before the quote).
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    // Both ends of each pipe start out inheritable; the parent's ends lose that below, since a
    // child holding the write end of its own input would never see it end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE childIn = nullptr, parentIn = nullptr, parentOut = nullptr, childOut = nullptr;
    if (!::CreatePipe(&childIn, &parentIn, &inherit, 0)) return;
    if (!::CreatePipe(&parentOut, &childOut, &inherit, 0)) return;
    ::SetHandleInformation(parentIn, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(parentOut, HANDLE_FLAG_INHERIT, 0);
    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) commandLine += " " + Quoted(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info{};
    started_ = ::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &info) != 0;
    ::CloseHandle(childIn);
    ::CloseHandle(childOut);
    input_ = parentIn;
    output_ = parentOut;
    if (!started_) return;
    ::CloseHandle(info.hThread);
    process_ = info.hProcess;
}

std::string ChildProcess::readLine() {
    std::string line;
    char c = 0;
    DWORD got = 0;
    // Reading single bytes leaves whatever follows the line in the pipe for the next call.
    while (::ReadFile(output_, &c, 1, &got, nullptr) && got == 1 && c != '\n')
        if (c != '\r') line += c;
    return line;
}

int ChildProcess::stop() {
    if (stopped_) return status_;
    stopped_ = true;
    if (input_ != nullptr) ::CloseHandle(input_);
    // After 60 seconds without an exit the wait gives up and the status stays -1.
    if (process_ != nullptr && ::WaitForSingleObject(process_, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (::GetExitCodeProcess(process_, &code)) status_ = static_cast<int>(code);
    }
    return status_;
}

ChildProcess::~ChildProcess() {
    stop();
    if (process_ != nullptr) ::CloseHandle(process_);
    if (output_ != nullptr) ::CloseHandle(output_);
}

#else

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
    int in[2], out[2];
    if (::pipe(in) != 0) return;
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Runs after the two dup2 actions, so the child keeps only descriptors 0 and 1 of the pipes.
    for (const int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> command = heka_test::ProgramCommand(program, arguments);
    std::vector<char*> argv;
    // argv points into the strings of command, which must stay unchanged until the spawn returns.
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    started_ = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    pid_ = pid;
    input_ = in[1];
    output_ = out[0];
}

std::string ChildProcess::readLine() {
    std::string line;
    char c = 0;
    while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

int ChildProcess::stop() {
    if (stopped_) return status_;
    stopped_ = true;
    if (input_ >= 0) ::close(input_);
    int status = 0;
    // A child ended by a signal has no exit status and leaves -1.
    if (started_ && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) status_ = WEXITSTATUS(status);
    return status_;
}

ChildProcess::~ChildProcess() {
    stop();
    // Closed only here, so output still in the pipe can be read after stop().
    if (output_ >= 0) ::close(output_);
}

#endif

}  // namespace childtest
