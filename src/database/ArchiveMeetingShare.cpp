/*
 * Times the outermost Work alone and adds its time to a total that restarts with each outermost
 * Call, or with each outermost Work outside one.
 */
#include "database/ArchiveMeetingShare.h"

MeetingShare::Work::Work(MeetingShare& share) : m_share(share)
{
    if (m_share.m_depth++ > 0) return;
    if (m_share.m_account != nullptr) m_share.m_account->Begin();
    if (m_share.m_callDepth == 0) m_share.Begin();
    m_share.m_began = m_share.m_clock();
}

MeetingShare::Work::~Work()
{
    // The depth falls first, so that a withdrawn Work still gives up its level though its time
    // goes uncounted.
    if (--m_share.m_depth > 0 || m_withdrawn) return;
    m_share.m_spent += m_share.m_clock() - m_share.m_began;
    if (m_share.m_account != nullptr) m_share.m_account->End();
}

void MeetingShare::Work::Withdraw()
{
    if (m_share.m_depth > 1 || m_withdrawn) return;
    m_withdrawn = true;
    if (m_share.m_account != nullptr) m_share.m_account->Withdraw();
}

MeetingShare::Call::Call(MeetingShare& share) : m_share(share)
{
    if (m_share.m_callDepth++ == 0) m_share.Begin();
}

void MeetingShare::Begin()
{
    m_spent = {};
    m_steps = 0;
}

// Holds only while a Work lives, as m_began is stale otherwise.
bool MeetingShare::Left() const { return m_spent + (m_clock() - m_began) < m_share; }
