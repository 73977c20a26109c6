// Handing a web address to the desktop's browser. The address is one argument of xdg-open,
// started without a shell, so nothing in it is ever read as a command.
#include "platform/web/html_view.h"

#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

namespace velor::web {

namespace {

std::mutex g_hookLock;
BrowserLaunchHook g_hook;

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// Starts the program detached: the middle child exits at once, so the browser is never our
// child and no zombie is left behind.
void Launch(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t middle = fork();
    if (middle < 0)
        return;
    if (middle == 0) {
        if (fork() == 0) {
            execvp(argv[0], argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

bool IsWebAddress(std::string_view url)
{
    std::string_view rest;
    if (StartsWithNoCase(url, "http://"))
        rest = url.substr(7);
    else if (StartsWithNoCase(url, "https://"))
        rest = url.substr(8);
    else
        return false;
    if (rest.empty())
        return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return false;
    return true;
}

void SetBrowserLaunchHook(BrowserLaunchHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

bool OpenInDesktopBrowser(std::string_view url)
{
    if (!IsWebAddress(url))
        return false;
    const std::vector<std::string> argv = {"xdg-open", std::string(url)};
    BrowserLaunchHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        hook = g_hook;
    }
    if (hook)
        hook(argv);
    else
        Launch(argv);
    return true;
}

}  // namespace velor::web
