#include "saver/TextOverlay.h"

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

void TextOverlay::Draw(BitmapFont& font)
{
    // The clock the saver's own timer reads.
    const float now = static_cast<float>(static_cast<double>(platform::GetClock().SteadyNanoseconds()) / 1e9);
    for (auto it = m_messages.begin(); it != m_messages.end();) {
        TextMessage& message = **it;
        if (!message.started) {
            message.started = true;
            message.expiry = now + message.duration;
        }
        font.DrawString(message.x, message.y, message.colour, message.text);
        it = now >= message.expiry ? m_messages.erase(it) : std::next(it);
    }
}
