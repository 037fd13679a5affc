#pragma once
// The timed messages over the saver screens. Scripts and the application add them; every
// displayed frame draws them all in the order they were added and then removes those
// whose time is up. A message's time counts from its first draw, so a message added
// while nothing is drawn is not lost, and one of duration 0 is seen exactly once.
//
// Ids count from 1 and are never reused, not even after Clear.
//
// A script's texts are bounded: each is cut to what a screen can show, a script holds a
// bounded number at a time (a new one takes the place of its oldest), and they go when
// the script ends.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class BitmapFont;

struct TextMessage {
    bool started = false;
    std::wstring text;
    uint32_t colour = 0; // ARGB
    float x = 0;
    float y = 0;
    float duration = 0; // seconds
    float expiry = 0;    // seconds of the steady clock; 0 until the first draw
    int id = 0;
    bool fromScript = false;
};

class TextOverlay {
public:
    // The longest script text, in bytes: more than the largest screen shows in the
    // smallest letters.
    static constexpr size_t kMaxScriptTextBytes = 4096;
    // The most texts a script holds at a time.
    static constexpr size_t kMaxScriptTexts = 256;

    // Adds a message at (x, y) in screen pixels; text that is not valid UTF-8 keeps its
    // valid characters. Returns the message's id.
    int Add(float x, float y, const std::string& text, float duration, uint32_t colour);
    // Adds a script's text, within the bounds above.
    int AddScriptText(float x, float y, const std::string& text, float duration, uint32_t colour);
    void Clear() { m_messages.clear(); }
    // Removes the texts scripts added.
    void ClearScriptTexts();
    // Draws every message and removes the finished ones.
    void Draw(BitmapFont& font);

    const std::list<std::unique_ptr<TextMessage>>& Messages() const { return m_messages; }

private:
    int m_nextId = 1;
    std::list<std::unique_ptr<TextMessage>> m_messages;
};
