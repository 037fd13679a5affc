/*
 * Turns a file type into a reader or writer object by searching one of two constant tables. A row
 * holds a type and a pointer to an instance of a small function template, which builds one
 * concrete class and returns it as its base class. The search runs from the first row, the first
 * match makes the object, and the caller becomes its sole owner. No state is kept between calls,
 * so supporting another format takes one more row.
 */
#include "snapshot/SnapshotFactory.h"

#include <utility>

#include "foundation/Settings.h"
#include "snapshot/SnapshotACE.h"
#include "snapshot/SnapshotROM.h"
#include "snapshot/SnapshotRZX.h"
#include "snapshot/SnapshotSNA.h"
#include "snapshot/SnapshotSCR.h"
#include "snapshot/SnapshotSLT.h"
#include "snapshot/SnapshotSNX.h"
#include "snapshot/SnapshotSP.h"
#include "snapshot/SnapshotZ80.h"
#include "snapshot/SnapshotSZX.h"
#include "snapshot/SnapshotWriterACE.h"
#include "snapshot/SnapshotWriterSCR.h"
#include "snapshot/SnapshotWriterSNA.h"
#include "snapshot/SnapshotWriterSNX.h"
#include "snapshot/SnapshotWriterSP.h"
#include "snapshot/SnapshotWriterSZX.h"
#include "snapshot/SnapshotWriterZ80.h"

namespace {

using ReaderMaker = std::unique_ptr<SnapshotReader> (*)(SnapshotHostServices*, std::shared_ptr<DataSource>);
using WriterMaker = std::unique_ptr<SnapshotWriter> (*)(SnapshotHostServices*, FileType, bool);

template <typename Reader>
std::unique_ptr<SnapshotReader> MakeReader(SnapshotHostServices* host, std::shared_ptr<DataSource> data)
{
    return std::make_unique<Reader>(host, std::move(data));
}

template <typename Writer>
std::unique_ptr<SnapshotWriter> MakeWriter(SnapshotHostServices* host, FileType type, bool embedTapeImages)
{
    return std::make_unique<Writer>(host, type, embedTapeImages);
}

struct ReaderEntry {
    FileType type;
    ReaderMaker make;
};

struct WriterEntry {
    FileType type;
    WriterMaker make;
};

// SCR and MLT share one class. A ReaderMaker is not given the type, so nothing passed here tells
// that reader which of the two was asked for.
constexpr ReaderEntry kReaders[] = {
    {FILETYPE_SNA, &MakeReader<SnapshotSNA>},
    {FILETYPE_SNX, &MakeReader<SnapshotSNX>},
    {FILETYPE_Z80, &MakeReader<SnapshotZ80>},
    {FILETYPE_ROM, &MakeReader<SnapshotROM>},
    {FILETYPE_SZX, &MakeReader<SnapshotSZX>},
    {FILETYPE_SLT, &MakeReader<SnapshotSLT>},
    {FILETYPE_SCR, &MakeReader<SnapshotSCR>},
    {FILETYPE_MLT, &MakeReader<SnapshotSCR>},
    {FILETYPE_SP, &MakeReader<SnapshotSP>},
    {FILETYPE_ACE, &MakeReader<SnapshotACE>},
    {FILETYPE_RZX, &MakeReader<SnapshotRZX>},
};

// ROM, SLT and RZX have no row, so asking for a writer of these gives null. Unlike the readers, a
// writer is told its type, which lets the class shared by SCR and MLT tell them apart.
constexpr WriterEntry kWriters[] = {
    {FILETYPE_SNA, &MakeWriter<SnapshotWriterSNA>},
    {FILETYPE_SNX, &MakeWriter<SnapshotWriterSNX>},
    {FILETYPE_Z80, &MakeWriter<SnapshotWriterZ80>},
    {FILETYPE_SZX, &MakeWriter<SnapshotWriterSZX>},
    {FILETYPE_SCR, &MakeWriter<SnapshotWriterSCR>},
    {FILETYPE_MLT, &MakeWriter<SnapshotWriterSCR>},
    {FILETYPE_SP, &MakeWriter<SnapshotWriterSP>},
    {FILETYPE_ACE, &MakeWriter<SnapshotWriterACE>},
};

} // namespace

std::unique_ptr<SnapshotReader> CreateSnapshotReader(FileType type, SnapshotHostServices* host,
                                                     std::shared_ptr<DataSource> data)
{
    for (const ReaderEntry& entry : kReaders) {
        // Moving `data` inside the loop is sound because the same statement returns, so it is
        // moved at most once.
        if (entry.type == type) return entry.make(host, std::move(data));
    }
    return nullptr;
}

std::unique_ptr<SnapshotWriter> CreateSnapshotWriter(FileType type, SnapshotHostServices* host)
{
    for (const WriterEntry& entry : kWriters) {
        if (entry.type == type) return entry.make(host, type, GetSettings().EmbedSZXTapeImages);
    }
    return nullptr;
}
