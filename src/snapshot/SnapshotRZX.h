#pragma once
// The RZX input-recording reader. A recording is a walk of blocks: creator and
// security-information blocks are reported, each snapshot block (stored, compressed or
// naming a file beside the recording) is loaded into a fresh machine by the reader of
// its own format, and each input-recording block hands the machine over to the replay.
//
// Replay: at every frame start the host asks for the next frame record, runs the CPU
// for the record's number of instruction fetches and answers every IN from the record's
// values; at the frame's end the reader checks that the frame used all its values and
// forces the frame interrupt. When a block's frames are used up the walk goes on from
// where it stopped, so one file can play several snapshot parts in turn; a part met
// there was taken at that frame's end, before its interrupt, which is raised again on
// the loaded machine. A frame whose values do not match what the program reads means
// the replay lost sync: the user is told and the playback stops at the next frame start.
//
// The file is hostile input: every block's fixed fields are checked against its size,
// compressed data is inflated only up to a cap, a file named by the recording is looked
// for only beside the recording, and a recording whose snapshot leaves a machine outside
// the Spectrum family is refused. A recording that ends early is never reported as a
// successful playback.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/RZXFrameStream.h"
#include "snapshot/SnapshotReader.h"

class SnapshotRZX final : public SnapshotReader {
public:
    static constexpr std::string_view kTag = "[RZXR] ";
    // Bit of m_compatibilityFlags: the recording's creator is known to place its frame
    // interrupt right after an EI.
    static constexpr uint32_t kInterruptAfterEI = 1;

    SnapshotRZX(SnapshotHostServices* host, std::shared_ptr<DataSource> data);
    ~SnapshotRZX() override;

    LSError RestartPlayback() override;
    void StopPlayback() override;
    bool NextFrame() override;
    int32_t FrameFetchCount() override { return m_fetchCount; }
    void EndFrame() override;
    uint8_t NextPortRead(uint16_t port) override;
    int32_t Progress() override;
    int32_t CurrentPart() override { return static_cast<int32_t>(m_part); }
    uint32_t FrameNumber() const { return m_frameNumber; }
    uint32_t CompatibilityFlags() const { return m_compatibilityFlags; }

private:
    LSError Decode() override;

    // ---- The block walk (SnapshotRZX.cpp) ------------------------------------------
    // Walks from the current block on: stops at an input-recording block (0), at the
    // end of the file (0, finished) or at a failing block (its status, stopped).
    LSError ProcessBlocks();
    // The next block's first byte, or null at the end of the file or a bad block header.
    const uint8_t* NextBlock();
    LSError ReadCreatorBlock();
    LSError ReadSecurityInfoBlock();
    LSError ReadSnapshotBlock();
    LSError StartInputBlock();
    LSError LoadExternalSnapshot(const uint8_t* descriptor, uint32_t size);
    LSError LoadSnapshotFile(const std::wstring& path);
    LSError LoadEmbeddedSnapshot(const std::vector<uint8_t>& bytes, const std::string& extension);
    // At the end of the file: the success message, or the early end's when a block
    // could not be read.
    void FinishPlayback();
    // The recording's file name, as the user messages name it.
    std::string RecordingName() const;
    void QueueEndedEarly() const;
    const uint8_t* Block() const { return Data() + m_blockPosition; }
    void Report(const std::string& text) const { SnapshotReader::Report(kTag, text); }
    void Log(const std::string& text) const;

    // ---- Replay (SnapshotRZXReplay.cpp) --------------------------------------------
    enum class FrameRead { Ready, BlockEnded, Failed };
    FrameRead ReadFrameRecord();
    // The frame interrupt, as a frame's end raises it.
    void RaiseFrameInterrupt(Speccy& speccy) const;
    // After a snapshot part met between two recording blocks: the interrupt of the frame
    // boundary it was taken at.
    void RaiseInterruptOfLoadedPart();
    // The two lost-sync reports: the lines queued for the user, then the extra log line
    // and the machine state.
    void ReportLostSync(const std::vector<std::string>& lines, const std::string& logOnly);

    uint32_t m_declaredFrames = 0;
    uint32_t m_framesRead = 0;
    uint8_t m_blockId = 0;
    uint32_t m_blockLength = 0;
    std::unique_ptr<RZXFrameStream> m_frameStream;
    uint32_t m_portReadsDone = 0;
    uint16_t m_fetchCount = 0;
    uint16_t m_portReadCount = 0;
    std::vector<uint8_t> m_portValues;
    uint32_t m_blockPosition = kHeaderSize;
    uint32_t m_frameNumber = ~uint32_t{0};
    uint32_t m_compatibilityFlags = 0;
    uint32_t m_part = 0;
    bool m_stopRequested = false;
    bool m_snapshotSeen = false;
    bool m_extraFramesReported = false;
    bool m_retriggerSeen = false;
    // The walk met a block it could not read: the recording ends there, early.
    bool m_endedEarly = false;

    static constexpr uint32_t kHeaderSize = 10;
};
