/*
 * Forwards script requests to the saver's own mode, clock, host, error state and text overlay.
 */
#include "host/MachineHost.h"
#include "saver/LumoScrive.h"
#include "saver/TextOverlay.h"

bool CLumoScrive::ScriptsPaused() const { return IsPlayMode(); }

float CLumoScrive::ScriptTime() const { return GetApplicationTime(); }

int CLumoScrive::ScriptRandom() { return m_host->Random(); }

void CLumoScrive::EnterScriptErrorState(const std::wstring& text) { EnterErrorState(text); }

// Loading a script to play resets this even when its text could not be read.
void CLumoScrive::ResetBackgroundColour() { m_backgroundColour = 0; }

void CLumoScrive::ShowTimedText(float x, float y, const std::string& text, float seconds, uint32_t colour)
{
    m_textOverlay->Add(x, y, text, seconds, colour);
}

// CloseScript stops the runtime before clearing these.
void CLumoScrive::ClearScriptTexts() { m_textOverlay->ClearScriptTexts(); }
