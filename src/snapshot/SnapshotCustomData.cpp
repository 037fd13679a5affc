// How a reader shows a creator's custom data (SZX and RZX creator blocks): an XML
// document by the text of its elements, anything else line by line.
#include <algorithm>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "foundation/HexText.h"
#include "snapshot/SnapshotReader.h"

namespace {

// Reports each run of element text as "  <element>: <text>"; CDATA sections are left out.
class XmlTextExtractor final : public tinyxml2::XMLVisitor {
public:
    explicit XmlTextExtractor(const SnapshotReader& reader) : m_reader(reader) {}

    bool Visit(const tinyxml2::XMLText& text) override
    {
        if (text.CData()) return true;
        const tinyxml2::XMLNode* parent = text.Parent();
        const tinyxml2::XMLElement* element = parent != nullptr ? parent->ToElement() : nullptr;
        const std::string name = element != nullptr ? element->Name() : "";
        m_reader.Report(SnapshotReader::kTag, "  " + name + ": " + text.Value());
        return true;
    }

private:
    const SnapshotReader& m_reader;
};

bool IsPlainText(std::string_view line)
{
    return std::all_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7F) || byte == 0x09 || byte == 0x0A || byte == 0x0D;
    });
}

std::string UpperHex(std::string_view bytes)
{
    std::string text;
    for (char c : bytes) text += utils::Hex2(static_cast<uint8_t>(c));
    return text;
}

} // namespace

void SnapshotReader::InterpretAndDisplayCustomData(const std::vector<uint8_t>& data)
{
    if (data.empty()) return;
    if (data[0] == '<') {
        tinyxml2::XMLDocument document;
        const tinyxml2::XMLError error = document.Parse(reinterpret_cast<const char*>(data.data()), data.size());
        if (error != tinyxml2::XML_SUCCESS) {
            Report(kTag, "Unable to parse the data as XML. TinyXML-2 Error #" + std::to_string(static_cast<int>(error)));
        } else if (tinyxml2::XMLElement* root = document.FirstChildElement()) {
            XmlTextExtractor extractor(*this);
            root->Accept(&extractor);
            return;
        }
        // Not XML after all, or a document without an element: shown as text.
    }
    utils::ForEachLine(ByteSpan(data), [this](std::string_view line, size_t) {
        Report(kTag, IsPlainText(line) ? "  " + std::string(line) : " $" + UpperHex(line));
        return true;
    });
}
