// Builds a whole file as a table of pieces: audio frames, each with a body of
// its own so that no two frames are alike, blocks of other bytes (tags, junk,
// any block that may stand around the audio), and damage done to the frames.
// It keeps where each frame begins, so that a test compares what the reader
// delivers, and the index it keeps, with the frames as written.
#pragma once

#include <cstddef>
#include <vector>

#include "mpeg_builder.h"

namespace tavik::test {

// A frame as it stands in the built file.
struct BuiltFrame {
    std::size_t offset;
    Bytes bytes;
    bool damaged;  // its header or bytes were changed after it was written
};

class StreamBuilder {
  public:
    // `count` frames of the kind, numbered on from the frames already added.
    StreamBuilder& Frames(const FrameSpec& spec, std::size_t count);
    // `count` frames of the kind (Layer II or III), each padded or not as an
    // encoder pads to keep to the bitrate: frame n of the stream is padded
    // when n + 1 mean frame lengths reach a byte further than n do.
    StreamBuilder& PaddedFrames(const FrameSpec& spec, std::size_t count);
    // One frame given whole (a Xing or Info frame); it counts as a frame.
    StreamBuilder& Frame(const Bytes& frame);
    // Bytes that are no frame.
    StreamBuilder& Block(const Bytes& bytes);

    // Damage to frame `index`, counted over every frame added.
    StreamBuilder& ZeroHeader(std::size_t index);
    StreamBuilder& JunkBefore(std::size_t index, const Bytes& junk);
    // Takes `length` bytes out of the frame, from `offset` in it on.
    StreamBuilder& Cut(std::size_t index, std::size_t offset, std::size_t length);
    // Zeros over `length` bytes from offset `at` of the built file, as a bad
    // sector leaves them; every frame they touch counts as damaged.
    StreamBuilder& ZeroSpan(std::size_t at, std::size_t length);

    Bytes Build() const;
    std::vector<BuiltFrame> BuiltFrames() const;
    // Where frame `index` begins in the built file.
    std::size_t FrameOffset(std::size_t index) const;

  private:
    struct Piece {
        Bytes bytes;
        bool frame;
        bool damaged;
    };
    struct Span {
        std::size_t at;
        std::size_t length;
    };
    Piece& FramePiece(std::size_t index);

    std::vector<Piece> m_pieces;
    std::vector<Span> m_zeroSpans;
    std::size_t m_frames = 0;
};

// A first frame holding an "Info" tag, as LAME writes in constant-bitrate
// streams: a Xing header by another name.
Bytes InfoFrame(const FrameSpec& spec, std::uint32_t frameCount);

// The body of a numbered frame: bytes that count up from a start of the
// frame's number, below 0xFF, so that no sync word and no tag id appear in it.
Bytes NumberedFrame(const FrameSpec& spec, std::size_t number);

}  // namespace tavik::test
