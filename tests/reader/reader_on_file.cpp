/*
 * Drives a CMP3Reader over a scratch file and turns its state into plain vectors that tests can
 * compare. Load or Open comes first; Deliver then walks the stream and records positions in the
 * array that Index copies out.
 */
#include "reader_on_file.h"

namespace tavik::test {

// Members are built in declaration order (file, log, reader), so the capture runs before the
// reader exists and outlives it.
ReaderOnFile::ReaderOnFile(const Bytes& file)
    : m_file(file), m_reader(std::make_unique<CMP3Reader>()) {}

int ReaderOnFile::Load() {
    const auto path = AsWide<WCHAR>(m_file.WidePath());
    return m_reader->LoadFile(path.c_str());
}

int ReaderOnFile::Open() {
    const auto path = AsWide<WCHAR>(m_file.WidePath());
    return m_reader->OpenFile(path.c_str());
}

std::vector<DWORD> ReaderOnFile::Index() const {
    if (!m_reader->m_pFramePos) return {};
    return std::vector<DWORD>(m_reader->m_pFramePos,
                              m_reader->m_pFramePos + m_reader->m_nFrameCount);
}

std::vector<DeliveredFrame> ReaderOnFile::Deliver(DWORD first) {
    std::vector<DeliveredFrame> frames;
    if (!m_reader->SeekToFrame(first)) return frames;
    for (DWORD index = first; m_reader->ReadNextFrameHeader(); ++index) {
        DWORD size = 0;
        m_reader->GetFrameSize(&size);
        m_reader->RecordFramePos(index);
        const LONG offset = m_reader->TellFile();
        Bytes bytes(size);
        const int read = m_reader->ReadFrameData(bytes.data(), &size);
        // A failed read ends the walk without delivering the frame, although RecordFramePos has
        // already run for it.
        if (offset < 0 || read < 1) break;
        bytes.resize(static_cast<std::size_t>(read));
        frames.push_back({static_cast<DWORD>(offset), bytes});
    }
    return frames;
}

Lines OpenLines() {
    return {"+fopen()", "-fopen()"};
}
Lines CloseLines() {
    return {"+fclose()", "-fclose()"};
}

Lines Join(std::initializer_list<Lines> parts) {
    Lines joined;
    for (const Lines& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

}  // namespace tavik::test
