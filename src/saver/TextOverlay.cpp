/*
 * Keeps the messages in one list, oldest first, and draws and expires them in a single pass.
 * Script texts take the same path through Add as the rest and differ only by a flag, which the
 * bound and the clearing go by.
 */
#include "saver/TextOverlay.h"

#include <algorithm>

#include "foundation/TextEncoding.h"
#include "platform/Clock.h"
#include "saver/BitmapFont.h"

int TextOverlay::Add(float x, float y, const std::string& text, float duration, uint32_t colour)
{
    auto message = std::make_unique<TextMessage>();
    message->id = m_nextId++;
    // Undecodable bytes become replacement characters, which the font does not draw.
    message->text = utils::Utf8ToWide(text);
    message->colour = colour;
    message->x = x;
    message->y = y;
    message->duration = duration;
    const int id = message->id;
    m_messages.push_back(std::move(message));
    return id;
}

int TextOverlay::AddScriptText(float x, float y, const std::string& text, float duration, uint32_t colour)
{
    const auto fromScript = [](const std::unique_ptr<TextMessage>& message) { return message->fromScript; };
    // New messages join at the back, so the first flagged one is the script's oldest. With 256
    // held it goes first, and the count stays at 256.
    if (static_cast<size_t>(std::count_if(m_messages.begin(), m_messages.end(), fromScript)) >= kMaxScriptTexts) {
        m_messages.erase(std::find_if(m_messages.begin(), m_messages.end(), fromScript));
    }
    // The cut counts bytes and may split a character; Add's decoding takes care of the broken
    // tail.
    const int id = Add(x, y, text.substr(0, kMaxScriptTextBytes), duration, colour);
    m_messages.back()->fromScript = true;
    return id;
}

void TextOverlay::ClearScriptTexts()
{
    m_messages.remove_if([](const std::unique_ptr<TextMessage>& message) { return message->fromScript; });
}

void TextOverlay::Draw(BitmapFont& font)
{
    // The clock the saver's own timer reads.
    const float now = static_cast<float>(static_cast<double>(platform::GetClock().SteadyNanoseconds()) / 1e9);
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        TextMessage& message = **it;
        if (!message.started) {
            message.started = true;
            // First drawn at 100 s with a duration of 2.5, a message goes in the first frame at or
            // after 102.5 s.
            message.expiry = now + message.duration;
        }
        font.DrawString(message.x, message.y, message.colour, message.text);
        it = now >= message.expiry ? m_messages.erase(it) : std::next(it);
    }
}
