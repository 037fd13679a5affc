// The write-ahead log behind another program's read (WriteGate::kMostWalBytesBehindAReader):
// once a commit's checkpoint left frames in a log the next slice could take past it, the
// program's own writes wait at the gate, and the frames and the picks look whether the
// read ended, a second apart, by the checkpoint that empties the log: it waits for no
// lock, and costs a look at the log's index while a reader still holds it. The end looks
// whatever the pace, as what it does not write is lost. One line says the writes wait, as they
// begin to; the selections held meanwhile are told as held behind the read.
#include <string>

#include "database/Database.h"

void Database::LookWhetherTheReadEnded(bool whateverThePace)
{
    // Asked at every pick and frame: nothing more while the writes go on.
    if (!m_gate.WaitsForTheLog()) return;
    // Another thread's transaction would keep the checkpoint from the log.
    const ConnectionHold hold(m_connection, ThreadHold::Taking::Trying);
    if (!hold || m_connection.InTransactionHere() || m_connection.Handle() == nullptr) return;
    if (m_gate.TakeUntoldLogWait()) TellTheWritesWaitForTheLog();
    if (!m_heldMarks.Empty()) m_unsaved.HeldBehindAReader();
    if (!m_gate.ReadEndLookDue(whateverThePace)) return;
    m_gate.ReadEndLookEnded(EmptyTheLogWithoutWaiting());
}

void Database::TellTheWritesWaitForTheLog() const
{
    TellOfTheFile("has its write-ahead log at " + std::to_string(WriteGate::kMostWalBytesBehindAReader / 1'000'000) +
                  " MB behind another program's read, which keeps it from being emptied: the saves of the "
                  "selections, the deals of shuffle keys and the log's lines wait until that read ends, and the "
                  "selections are held meanwhile");
}
