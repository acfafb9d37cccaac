/*
 * Collects a file as an ordered list of pieces and joins them only when asked. Damage finds its
 * frame by counting the frame pieces, so blocks and junk never shift an index, though they do
 * shift offsets. Offsets are summed afresh from the piece sizes on each request, which keeps them
 * right after insertions and cuts. Zero spans are held apart and laid over the joined bytes, so
 * they refer to the final layout whatever the order of calls.
 */
#include "stream_builder.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace tavik::test {

namespace {

// Body bytes stay below 0xFF (no sync) and count up by one (no tag id).
constexpr std::size_t kBodyValues = 251;
// 37 and 251 share no factor, so 251 consecutive numbers give 251 different starting values.
constexpr std::size_t kNumberStep = 37;

}  // namespace

Bytes InfoFrame(const FrameSpec& spec, std::uint32_t frameCount) {
    Bytes frame = XingFrame(spec, frameCount);
    const std::uint8_t id[] = {'I', 'n', 'f', 'o'};
    // Offset 36 is where XingFrame puts its tag by default; the flags and count behind it stay as
    // written.
    std::copy(std::begin(id), std::end(id), frame.begin() + 36);
    return frame;
}

Bytes NumberedFrame(const FrameSpec& spec, std::size_t number) {
    Bytes frame = FrameHeader(spec);
    const std::size_t length = FrameLength(spec);
    for (std::size_t k = frame.size(); k < length; ++k) {
        // k starts at 4, behind the header: frame 0 has the body 4, 5, 6 and so on, frame 1 starts
        // at 41, and 250 wraps to 0.
        frame.push_back(static_cast<std::uint8_t>((number * kNumberStep + k) % kBodyValues));
    }
    return frame;
}

StreamBuilder& StreamBuilder::Frames(const FrameSpec& spec, std::size_t count) {
    // Frame advances m_frames, so each turn takes the next number.
    for (std::size_t i = 0; i < count; ++i) Frame(NumberedFrame(spec, m_frames));
    return *this;
}

StreamBuilder& StreamBuilder::PaddedFrames(const FrameSpec& spec, std::size_t count) {
    if (spec.layer == 1) throw std::invalid_argument("Layer I pads in slots of 4 bytes");
    FrameSpec unpadded = spec;
    unpadded.padding = false;
    // The mean frame length: samples / 8 x bitrate / rate bytes.
    const std::uint64_t perFrame = (FrameSamples(spec) / 8) * std::uint64_t{spec.kbps} * 1000;
    // Taking differences of rounded-down totals keeps the sum within a byte of the exact bitrate.
    // At 128 kbit/s and 44.1 kHz the mean is 417.96 bytes: the totals 417, 835 and 1253 give
    // lengths of 417, 418 and 418, so frame 0 is unpadded and the next two are padded.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t n = m_frames;
        const std::uint64_t length =
            (n + 1) * perFrame / spec.sampleRate - n * perFrame / spec.sampleRate;
        FrameSpec frame = unpadded;
        frame.padding = length > FrameLength(unpadded);
        Frame(NumberedFrame(frame, m_frames));
    }
    return *this;
}

StreamBuilder& StreamBuilder::Frame(const Bytes& frame) {
    m_pieces.push_back({frame, true, false});
    ++m_frames;
    return *this;
}

StreamBuilder& StreamBuilder::Block(const Bytes& bytes) {
    m_pieces.push_back({bytes, false, false});
    return *this;
}

StreamBuilder::Piece& StreamBuilder::FramePiece(std::size_t index) {
    std::size_t frames = 0;
    for (Piece& piece : m_pieces) {
        // The count moves on only for frame pieces, as the test before it short-circuits.
        if (piece.frame && frames++ == index) return piece;
    }
    throw std::out_of_range("frame index");
}

StreamBuilder& StreamBuilder::ZeroHeader(std::size_t index) {
    Piece& piece = FramePiece(index);
    std::fill(piece.bytes.begin(), piece.bytes.begin() + 4, 0);
    piece.damaged = true;
    return *this;
}

StreamBuilder& StreamBuilder::JunkBefore(std::size_t index, const Bytes& junk) {
    const Piece* target = &FramePiece(index);
    const auto at = std::find_if(m_pieces.begin(), m_pieces.end(),
                                 [target](const Piece& piece) { return &piece == target; });
    // The insertion may move every piece, so target must not be used after it.
    m_pieces.insert(at, Piece{junk, false, false});
    return *this;
}

StreamBuilder& StreamBuilder::Cut(std::size_t index, std::size_t offset, std::size_t length) {
    Piece& piece = FramePiece(index);
    // The offset refers to the frame as it is now, after earlier cuts.
    if (offset + length > piece.bytes.size()) throw std::out_of_range("cut");
    const auto from = piece.bytes.begin() + static_cast<std::ptrdiff_t>(offset);
    piece.bytes.erase(from, from + static_cast<std::ptrdiff_t>(length));
    piece.damaged = true;
    return *this;
}

StreamBuilder& StreamBuilder::ZeroSpan(std::size_t at, std::size_t length) {
    // The range is checked in Build, once the file's size is known.
    m_zeroSpans.push_back({at, length});
    return *this;
}

Bytes StreamBuilder::Build() const {
    Bytes file;
    for (const Piece& piece : m_pieces)
        file.insert(file.end(), piece.bytes.begin(), piece.bytes.end());
    for (const Span& span : m_zeroSpans) {
        if (span.at + span.length > file.size()) throw std::out_of_range("zero span");
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(span.at), span.length, 0);
    }
    return file;
}

std::vector<BuiltFrame> StreamBuilder::BuiltFrames() const {
    const Bytes file = Build();
    std::vector<BuiltFrame> frames;
    std::size_t offset = 0;
    for (const Piece& piece : m_pieces) {
        if (piece.frame) {
            const std::size_t end = offset + piece.bytes.size();
            bool damaged = piece.damaged;
            for (const Span& span : m_zeroSpans) {
                // Both ranges exclude their end: a span at 417 leaves a frame covering 0 to 416
                // undamaged.
                damaged = damaged || (span.at < end && offset < span.at + span.length);
            }
            frames.push_back({offset,
                              Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                                    file.begin() + static_cast<std::ptrdiff_t>(end)),
                              damaged});
        }
        offset += piece.bytes.size();
    }
    return frames;
}

std::size_t StreamBuilder::FrameOffset(std::size_t index) const {
    return BuiltFrames().at(index).offset;
}

}  // namespace tavik::test
