// Work done in a child process, so that the limits set for it, and a signal that would end it,
// leave the test program alone: what the work said, and how the child ended.
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

struct Ended
{
    int status = 0;  // as waitpid() gives it
    QByteArray said;  // what the work returned
    bool exited() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    // For the failure messages of the tests.
    QByteArray how() const
    {
        if (WIFSIGNALED(status))
            return "killed by signal " + QByteArray::number(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status))
                + ")";
        return "exited with " + QByteArray::number(WEXITSTATUS(status)) + ": " + said;
    }
};

// Runs work, a function that returns a QByteArray, in a child and waits for the child to end.
// The child leaves by _exit(), so that nothing of the test program's runs twice.
template<typename Work>
Ended inchild(Work work)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        qFatal("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("cannot fork");
    if (child == 0) {
        ::close(ends[0]);
        const QByteArray said = work();
        const bool told = ::write(ends[1], said.constData(), size_t(said.size())) == said.size();
        ::_exit(told ? 0 : 2);
    }
    ::close(ends[1]);
    Ended ended;
    char piece[4096];
    ssize_t count = 0;
    while ((count = ::read(ends[0], piece, sizeof piece)) != 0) {
        if (count < 0 && errno != EINTR)
            break;
        ended.said.append(piece, qMax<ssize_t>(count, 0));
    }
    ::close(ends[0]);
    while (::waitpid(child, &ended.status, 0) < 0 && errno == EINTR) {}
    return ended;
}
