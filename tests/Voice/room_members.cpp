/*
 * Runs the development server in process and drives it as plain clients. Start builds the server
 * from directory text, Enter signs a user in and enters a room over a session socket, and
 * OpenRawVoice opens a voice link that must be greeted and accepted. Sessions and voice links are
 * kept per user name, so Leave drops them and a new call replaces them. Start must come first,
 * since every other method reaches the server. Server log lines are gathered under a mutex for
 * WaitLogged.
 */
#include "tests/Voice/room_members.h"

#include "devserver/server.h"
#include "devserver/voice_wire.h"
#include "tests/devserver/test_client.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace voicetest {

using devserver::testing::TestClient;

struct RoomMembers::State {
    std::unique_ptr<devserver::Server> server;
    std::map<std::string, std::unique_ptr<TestClient>> sessions;
    std::map<std::string, std::unique_ptr<TestClient>> voices;
    mutable std::mutex mu;
    mutable std::condition_variable logged;
    // The log is never cleared, so WaitLogged also finds lines logged before it was called.
    std::vector<std::string> log;
};

RoomMembers::RoomMembers() : m_state(std::make_unique<State>()) {}

RoomMembers::~RoomMembers()
{
    // Clients are closed before the server stops, so every socket ends while the server still
    // runs.
    m_state->voices.clear();
    m_state->sessions.clear();
    if (m_state->server)
        m_state->server->Stop();
}

bool RoomMembers::Start(const std::string& data, std::string* error)
{
    devserver::Directory dir;
    // The parse error is written through error, so error must not be null.
    if (!devserver::Directory::Parse(data, dir, *error))
        return false;
    devserver::ServerOptions options;
    State* state = m_state.get();
    // The lambda captures the State pointer rather than this; the State lives as long as this
    // object and the server it holds.
    options.log = [state](const std::string& line) {
        std::lock_guard lock(state->mu);
        state->log.push_back(line);
        state->logged.notify_all();
    };
    m_state->server = std::make_unique<devserver::Server>(std::move(dir), options);
    return m_state->server->Start(*error);
}

uint16_t RoomMembers::VoicePort(int32_t room) const
{
    return m_state->server->VoicePort(room);
}

bool RoomMembers::Enter(const std::string& user, const std::string& password, int32_t room)
{
    auto session = std::make_unique<TestClient>(m_state->server->Port());
    std::u16string name, pw;
    devserver::FromUtf8(user, name);
    devserver::FromUtf8(password, pw);
    session->Send(devserver::MSG_HELO_SERVER, name + u";" + pw + u";4.980116;0;");
    auto answer = session->Next();
    // No answer, or any frame other than the online one, means the sign-in failed.
    if (!answer || answer->kind != devserver::MSG_OK_BE_ONLINE)
        return false;
    session->Send(devserver::MSG_CHATROOM_ENTER, devserver::Ascii(std::to_string(room)) + u";0");
    // Frames other than the enter-now reply are skipped; if the stream ends first, the session is
    // dropped and false is returned.
    for (auto frame = session->Next(); frame; frame = session->Next()) {
        if (frame->kind == devserver::MSG_CHATROOM_ENTER_NOW) {
            m_state->sessions[user] = std::move(session);
            return true;
        }
    }
    return false;
}

void RoomMembers::Leave(const std::string& user)
{
    m_state->voices.erase(user);
    m_state->sessions.erase(user);
}

bool RoomMembers::SendKind(const std::string& user, uint16_t kind)
{
    const auto it = m_state->sessions.find(user);
    return it != m_state->sessions.end() && it->second->Send(kind);
}

bool RoomMembers::OpenRawVoice(const std::string& user, int32_t room)
{
    auto link = std::make_unique<TestClient>(m_state->server->VoicePort(room));
    link->SendBytes(devserver::EncodeVoicePacket(devserver::kVoiceHello, user));
    const std::string accepted = devserver::EncodeVoicePacket(devserver::kVoiceTokenAccepted, user + ";");
    // Reads exactly the accepted packet's length and compares it byte for byte; any other reply
    // keeps no link.
    if (link->NextBytes(accepted.size()) != accepted)
        return false;
    m_state->voices[user] = std::move(link);
    return true;
}

bool RoomMembers::SendRawVoice(const std::string& user, const std::string& bytes)
{
    const auto it = m_state->voices.find(user);
    return it != m_state->voices.end() && it->second->SendBytes(bytes);
}

bool RoomMembers::WaitLogged(const std::string& part, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_state->mu);
    // The predicate rescans the whole log at each wakeup and matches part anywhere in a line.
    return m_state->logged.wait_for(lock, timeout, [&] {
        for (const auto& line : m_state->log)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    });
}

}  // namespace voicetest
