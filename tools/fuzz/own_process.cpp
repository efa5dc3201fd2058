// An input run in a child process of its own: a fresh boot whose statics
// no earlier input touched. The engine's coverage map is shared memory the
// child inherits; a finding in the child (ziv_fuzz::fail) goes to the
// parent through a pipe and ends the child, and the parent reports it as
// its own, as does a child that dies.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tools/fuzz/fuzz_target.h"

namespace ziv_fuzz {
namespace {
int g_report = -1;
}  // namespace

bool report_from_child(const std::string& what) {
    if (g_report < 0) return false;
    if (write(g_report, what.data(), what.size()) < 0) {}
    _exit(1);
}

void run_in_own_process(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return fail("no pipe for the input's own process");
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_report = fds[1];
        body();
        _exit(0);
    }
    close(fds[1]);
    std::string what;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) what.append(buffer, size_t(n));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return fail("the input's own process did not start");
    if (WIFSIGNALED(status)) return fail("the input's process died of signal " + std::to_string(WTERMSIG(status)));
    if (WEXITSTATUS(status) != 0)
        fail(what.empty() ? "the input's process ended with status " + std::to_string(WEXITSTATUS(status)) : what);
}

}  // namespace ziv_fuzz
