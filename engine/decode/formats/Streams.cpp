// Compressed streams, a member after another, each decoded by its codec
// (Codecs.cpp): what follows a stream's end, a gzip member's stored name and
// whatever fails to decode are scanned as the file's own bytes.

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/decode/formats/Codecs.h"
#include "engine/decode/formats/Scans.h"
#include "engine/decode/walk/RawCover.h"

namespace quillmark::decode {

namespace {

// A compressed stream's decoded bytes, one member after another; the
// stream's own bytes go to `cover`, with each member's compressed data as a
// decoded range once it gave a byte. Past the last member, or from where a
// member fails, the rest is the file's own.
class StreamPull final : public Pull {
public:
    StreamPull(Walker& walker, Pull& source, Codec& codec, RawCover& cover, const std::string& member)
        : walker_(walker), source_(source), codec_(codec), cover_(cover), member_(member), out_(256 << 10) {}

    Bytes next() override {
        if (walker_.stopped()) return {};
        for (;;) {
            const Bytes in(input_.data() + inputFrom_, input_.size() - inputFrom_);
            if (state_ == State::Rest) {
                drain();
                return {};
            }
            if (state_ == State::Header) {
                if (in.empty() && ended_) return {};
                const HeaderRead header = codec_.header(in, ended_);
                if (header.kind == HeaderRead::More && in.size() < kLongestHeader) {
                    fill();
                    continue;
                }
                if (header.kind != HeaderRead::Member) {
                    // Not a member: the first is damage, a later one trailing data.
                    if (members_ == 0) damaged("not a compressed stream");
                    state_ = State::Rest;
                    continue;
                }
                ++members_;
                wanted_ = codec_.firstWanted();
                consume(header.length);
                dataBegin_ = position();
                declaredTo_ = dataBegin_;
                producedInMember_ = 0;
                cover_.settle(dataBegin_);
                state_ = State::Data;
                continue;
            }
            if (in.empty()) {
                if (!ended_) {
                    fill();
                    continue;
                }
                damaged("cut short");
                state_ = State::Rest;
                continue;
            }
            // A decoder that tells how much it wants is given no more: what
            // it would take in beyond a block it can't finish is not its.
            const Step step =
                codec_.decode(wanted_ > 0 ? in.first(std::min(in.size(), wanted_)) : in, out_.data(), out_.size());
            wanted_ = step.wanted;
            consume(step.consumed);
            producedInMember_ += step.produced;
            // Counted first: a limit passed before leaves this step's input
            // the file's own.
            walker_.decoded(step.produced);
            // The data is the member's once it gives a byte; until then it may
            // be no compressed data at all, to be scanned as itself. Input a
            // decoder takes in without giving anything for it yet (a block
            // that announces more bytes than follow) counts as read only
            // once something comes of it, or once it is more than the cover
            // may hold.
            if (producedInMember_ > 0 &&
                (step.produced > 0 || step.state == Step::End || position() - declaredTo_ > kMostUndeclared)) {
                cover_.decoded(dataBegin_, position());
                cover_.settle(position());
                declaredTo_ = position();
            }
            if (step.state == Step::End) state_ = State::Header;
            if (step.state == Step::Failed) {
                damaged(codec_.failure());
                state_ = State::Rest;
            }
            if (step.produced > 0) return {out_.data(), step.produced};
            if (step.consumed == 0 && step.produced == 0 && step.state == Step::More) {
                // No progress: the member needs bytes that are not there.
                if (!ended_) {
                    fill();
                    continue;
                }
                damaged("cut short");
                state_ = State::Rest;
            }
        }
    }

    // What is left of the stream is its own bytes: decoding stopped.
    void rest() {
        state_ = State::Rest;
        drain();
    }

private:
    enum class State { Header, Data, Rest };
    // Input taken in without output held back from the cover at most.
    static constexpr std::uint64_t kMostUndeclared = 16 << 20;
    // The longest gzip header read: a stored name or comment past it is not one.
    static constexpr std::size_t kLongestHeader = 1 << 20;

    std::uint64_t position() const { return inputBase_ + inputFrom_; }

    void consume(std::size_t length) { inputFrom_ += length; }

    void fill() {
        if (ended_) return;
        const Bytes block = source_.next();
        if (block.empty()) {
            ended_ = true;
            return;
        }
        cover_.take(block);
        inputBase_ += inputFrom_;
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(inputFrom_));
        inputFrom_ = 0;
        input_.insert(input_.end(), block.begin(), block.end());
    }

    // The rest goes to the cover as it comes, none of it held: trailing
    // data may be any size.
    void drain() {
        input_.clear();
        inputFrom_ = 0;
        cover_.settle(std::numeric_limits<std::uint64_t>::max());
        while (!ended_) {
            const Bytes block = source_.next();
            if (block.empty()) break;
            cover_.take(block);
        }
        ended_ = true;
    }

    void damaged(const std::string& reason) { walker_.report().warning(member_, reason, Notice::Damaged); }

    Walker& walker_;
    Pull& source_;
    Codec& codec_;
    RawCover& cover_;
    const std::string& member_;
    std::vector<std::uint8_t> input_;
    std::size_t inputFrom_ = 0;
    std::uint64_t inputBase_ = 0;  // the offset of input_[0]
    bool ended_ = false;
    State state_ = State::Header;
    std::size_t members_ = 0;
    std::uint64_t dataBegin_ = 0;
    std::uint64_t producedInMember_ = 0;
    std::uint64_t declaredTo_ = 0;  // how far the member's range reaches
    std::size_t wanted_ = 0;
    std::vector<std::uint8_t> out_;
};

}  // namespace

void ScanStream(Walker& walker, const Input& input) {
    PeekedPull& bytes = input.bytes;
    const std::string& member = input.member;
    const std::unique_ptr<Codec> codec = CodecFor(CompressionOf(bytes.head()));
    if (!codec) {
        ScanArchive(walker, bytes, nullptr, member, input.depth, false);
        return;
    }
    RawCover cover(walker.report(), member, RawCover::Ranges::AsRead, walker.observer(input.depth));
    StreamPull decoded(walker, bytes, *codec, cover, member);
    const auto finish = [&] { walker.addAts(cover.finish()); };
    // Every walk reads its source to the end, so the stream's last bytes reach the cover.
    walker.keepingTheRest([&] { walker.walkMember(decoded, member, input.depth); },
                          [&] {
                              decoded.rest();
                              finish();
                          });
    finish();
}

}  // namespace quillmark::decode
