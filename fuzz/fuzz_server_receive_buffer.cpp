// fuzz-deps: network devserver_lib
//
// The server connection's receive buffer, fed a server's byte stream in pieces as the socket
// would read it, and cut frame by frame as the connection does (Peek, then Cut or, past a bad
// length, close).
//
// Input: byte 0 picks the piece sizes (bits 0-6; 0 means every read takes what fits) and, with
// bit 7, pads the stream with zero bytes up to the end of its first frame, so that frames as
// long as the buffer are tried without an input that long. The rest is the stream.
//
// What must hold:
//   - the frames, their order and what came of each do not depend on how the reads were split;
//   - the buffer cuts exactly where the devserver's separately written cutter cuts, and calls a
//     stream bad exactly where that one does;
//   - while no whole frame is buffered there is always room to read more;
//   - a message that came of a frame is the one a direct parse of that frame gives.
#include "devserver/wire.h"
#include "network/Messages.h"
#include "network/ServerReceiveBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_server_receive_buffer: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    uint16_t kind = 0;
    std::string bytes;  // the whole frame
    bool message = false;
    int32_t classId = 0;
    std::string text;
    bool operator==(const Outcome&) const = default;
};

struct Run {
    std::vector<Outcome> frames;
    bool bad = false;
};

// Reads the stream in pieces of the given sizes (0: as much as fits) and cuts every whole frame.
Run Feed(const std::string& stream, const std::vector<int>& pieces)
{
    CServerReceiveBuffer buffer;
    Run run;
    size_t offset = 0;
    size_t piece = 0;
    for (;;) {
        uint16_t kind = 0;
        const CServerReceiveBuffer::FrameStatus status = buffer.Peek(kind);
        if (status == CServerReceiveBuffer::FRAME_BAD) {
            run.bad = true;
            return run;
        }
        if (status == CServerReceiveBuffer::FRAME_INCOMPLETE) {
            if (offset == stream.size())
                return run;
            int room = 0;
            BYTE* into = buffer.FreeSpace(room);
            Check(room > 0, "no room to read while no whole frame is buffered");
            int want = pieces.empty() ? room : pieces[piece++ % pieces.size()];
            want = std::min({want, room, int(stream.size() - offset)});
            std::memcpy(into, stream.data() + offset, size_t(want));
            const int before = buffer.Buffered();
            buffer.Added(want);
            Check(buffer.Buffered() == before + want, "a read was not counted");
            offset += size_t(want);
            continue;
        }
        const int before = buffer.Buffered();
        const int32_t L = ReadInt32LE(reinterpret_cast<const BYTE*>(stream.data()) + offset - before);
        Outcome outcome;
        outcome.kind = kind;
        outcome.bytes = stream.substr(offset - size_t(before), size_t(L) + 4);
        MsgHolderStruct holder;
        outcome.message = buffer.Cut(holder) != FALSE;
        Check(buffer.Buffered() == before - (L + 4), "Cut did not take exactly one frame");
        Check(outcome.message == (holder.message != nullptr), "Cut's answer and the holder disagree");
        if (holder.message) {
            outcome.classId = holder.classId;
            outcome.text = holder.message->text.str();
            Check(holder.message->kind == kind, "the message has another kind than its frame");
        }
        run.frames.push_back(std::move(outcome));
    }
}

// What the devserver's own cutter makes of the whole stream at once.
Run Reference(const std::string& stream)
{
    Run run;
    std::string rest = stream;
    for (;;) {
        const std::string before = rest;
        devserver::CutResult cut = devserver::CutFrame(rest);
        if (cut.status == devserver::CutStatus::kBad) {
            run.bad = true;
            return run;
        }
        if (cut.status == devserver::CutStatus::kNeedMore)
            return run;
        Outcome outcome;
        outcome.kind = cut.frame.kind;
        outcome.bytes = before.substr(0, before.size() - rest.size());
        // A direct parse of the frame alone.
        MsgHolderStruct holder;
        if (holder.CreateByKind(cut.frame.kind)) {
            std::vector<BYTE> exact(outcome.bytes.begin(), outcome.bytes.end());
            int fill = int(exact.size());
            if (holder.message->Parse(exact.data(), fill)) {
                outcome.message = true;
                outcome.classId = holder.classId;
                outcome.text = holder.message->text.str();
            }
        }
        run.frames.push_back(std::move(outcome));
    }
}

void Compare(const Run& got, const Run& want, const char* how)
{
    if (got.bad != want.bad || got.frames.size() != want.frames.size()) {
        std::fprintf(stderr, "fuzz_server_receive_buffer: %s: %zu frames%s, the devserver %zu%s\n",
                     how, got.frames.size(), got.bad ? " then bad" : "", want.frames.size(),
                     want.bad ? " then bad" : "");
        std::abort();
    }
    for (size_t i = 0; i < got.frames.size(); ++i) {
        if (!(got.frames[i] == want.frames[i])) {
            std::fprintf(stderr, "fuzz_server_receive_buffer: %s: frame %zu differs\n", how, i);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((control & 0x80) && stream.size() >= 4) {
        const int32_t L = ReadInt32LE(reinterpret_cast<const BYTE*>(stream.data()));
        if (L >= 2 && L <= CServerReceiveBuffer::kMaxFrameLength && stream.size() < size_t(L) + 4)
            stream.resize(size_t(L) + 4, '\0');
    }

    const Run want = Reference(stream);
    Compare(Feed(stream, {}), want, "read whole");
    const int step = control & 0x7F;
    if (step != 0) {
        // Pieces of step, 1 and 2 * step + 3 bytes by turns: every boundary moves.
        Compare(Feed(stream, {step, 1, 2 * step + 3}), want, "read in pieces");
    }
    return 0;
}
