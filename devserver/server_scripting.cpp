/*
 * Calls for test code on other threads: each takes mu_ before reading or changing the server's
 * state. The waits use changed_ with a predicate, so they return true once the condition holds and
 * false when the timeout passes first.
 */
#include "devserver/server_session.h"

#include <algorithm>

namespace devserver {

// ---------------------------------------------------------------------------------------------
// Scripting

bool Server::SendRaw(std::u16string_view user, std::string bytes)
{
    std::lock_guard lock(mu_);
    Session* s = Online(user);
    if (s == nullptr) {
        return false;
    }
    // Bytes that would pass the send buffer cap drop the session rather than being cut short.
    if (s->out.size() + bytes.size() > options_.sendBufferCap) {
        Drop(*s, "scripted bytes exceed the send buffer", true);
        Notify();
        return false;
    }
    s->out += bytes;
    MarkOutput(*s);
    Notify();
    return true;
}

void Server::ScriptNextHello(HelloScript script)
{
    std::lock_guard lock(mu_);
    // HandleHello takes the first queued script whose user is empty or matches the hello's user,
    // and removes it.
    helloScripts_.push_back(std::move(script));
}

std::vector<ReceivedFrame> Server::ReceivedFrames() const
{
    std::lock_guard lock(mu_);
    // A copy, so the caller reads it without holding the lock.
    return received_;
}

bool Server::WaitForReceived(const std::function<bool(const ReceivedFrame&)>& match,
                             std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mu_);
    // The predicate is checked before any waiting, so a frame already received returns true at
    // once.
    return changed_.wait_for(lock, timeout, [&] {
        return std::any_of(received_.begin(), received_.end(), match);
    });
}

bool Server::IsOnline(std::u16string_view user) const
{
    std::lock_guard lock(mu_);
    return online_.count(NameKey(user)) != 0;
}

bool Server::WaitOnline(std::u16string_view user, bool online, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mu_);
    // Waits for either state: online when `online` is true, gone otherwise.
    return changed_.wait_for(lock, timeout, [&] { return (online_.count(NameKey(user)) != 0) == online; });
}

size_t Server::ConnectionCount() const
{
    std::lock_guard lock(mu_);
    // Counts every connection, signed in or not.
    return sessions_.size();
}

size_t Server::OfflineCount(std::u16string_view user)
{
    std::lock_guard lock(mu_);
    return store_.OfflineCount(user);
}

bool Server::WaitOfflineCount(std::u16string_view user, size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout, [&] { return store_.OfflineCount(user) == count; });
}

}  // namespace devserver
