// Offline messages: kept in the store for a user who is away, sent as kind 31 at the next
// sign-in, and deleted only once the client's side of the connection has acknowledged every
// byte of the frame that carries them.
#include "devserver/server_session.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// How soon the server looks again whether a delivery was acknowledged.
constexpr auto kDeliveryLook = std::chrono::milliseconds(50);

}  // namespace

namespace devserver {

void Server::KeepForLater(Session& s, const Account& recipient, const std::u16string& body)
{
    const OfflineRecord record{s.user, body, options_.clock()};
    const std::string whom = "'" + ToUtf8(recipient.name) + "'";
    if (FormatOfflineRecord(record).size() > kMaxTextUnits) {
        Log(Describe(s) + ": message too long to keep for " + whom + "; refused, sender told");
        Queue(s, MSG_SERVER_ERROR_25, {});
        return;
    }
    // At the bound the newest message is refused, not the oldest dropped: what was kept stays
    // as it was promised, and the sender, who is there now, is told (the client says the server
    // did not take the request).
    switch (store_.KeepOffline(recipient.name, record, options_.maxOfflinePerUser, options_.maxOfflineUnitsPerUser)) {
    case KeepResult::Kept:
        Log(Describe(s) + ": message kept for " + whom);
        break;
    case KeepResult::Full:
        Log(Describe(s) + ": offline store of " + whom + " full; message refused, sender told");
        Queue(s, MSG_SERVER_ERROR_25, {});
        break;
    case KeepResult::Failed:
        Log(Describe(s) + ": message for " + whom + " not kept: " + store_.Error() + "; sender told");
        Queue(s, MSG_SERVER_ERROR_26, {});
        break;
    }
}

void Server::DeliverOffline(Session& s)
{
    std::u16string batch;
    std::vector<int64_t> ids;
    const auto send = [&] {
        // A connection that cannot take the frame is cut off; its messages stay kept.
        if (QueueText(s, MSG_OFFLINE_MESSAGES, batch)) {
            s.deliveries.push_back({s.sent + s.out.size(), std::move(ids)});
        }
        batch.clear();
        ids.clear();
    };
    for (const KeptMessage& kept : store_.Offline(s.user)) {
        const std::u16string one = FormatOfflineRecord(kept.record);
        if (!batch.empty() && batch.size() + one.size() > kMaxTextUnits) {
            send();
        }
        batch += one;
        ids.push_back(kept.id);
    }
    if (!batch.empty()) {
        send();
    }
}

// The bytes of this connection that the client's TCP has acknowledged. Taken by our kernel is
// not enough: a client that drops the link with the frame unread would lose the messages. Once
// the connection is reset its queue is emptied, so only a connection that is up (or that the
// client closed in order) counts.
uint64_t Server::Acknowledged(const Session& s) const
{
    tcp_info info{};
    socklen_t length = sizeof info;
    int unacknowledged = 0;
    if (getsockopt(s.fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
        (info.tcpi_state != TCP_ESTABLISHED && info.tcpi_state != TCP_CLOSE_WAIT) ||
        ioctl(s.fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged < 0 ||
        static_cast<uint64_t>(unacknowledged) > s.sent) {
        return 0;
    }
    return s.sent - static_cast<uint64_t>(unacknowledged);
}

void Server::ConfirmDeliveries(Session& s)
{
    const uint64_t acknowledged = Acknowledged(s);
    while (!s.deliveries.empty() && s.deliveries.front().end <= acknowledged) {
        const Session::Delivery done = std::move(s.deliveries.front());
        s.deliveries.pop_front();
        if (store_.DeleteOffline(done.ids)) {
            Log(Describe(s) + ": " + std::to_string(done.ids.size()) + " offline messages delivered");
        } else {
            // Kept, so sent again next time: twice is better than never.
            Log(Describe(s) + ": delivered offline messages not deleted: " + store_.Error());
        }
    }
    if (!s.deliveries.empty() && !s.dead) {
        Arm(s, Clock::now() + kDeliveryLook);
    }
}

}  // namespace devserver
