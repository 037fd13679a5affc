#pragma once
// The creator manifest: a small XML document that names the program which wrote an SZX
// file, kept in the creator block's custom data. It is an ordered list of key/value
// texts rendered one element per line under a root element; keys and values are copied
// as they are (no escaping), and every line ends in a single LF.
#include <string>
#include <utility>
#include <vector>

class SZXManifest {
public:
    // The XML declaration that opens every rendered manifest.
    static const std::string kXmlDeclaration;

    void Add(const std::string& key, const std::string& value);
    std::string Render(const std::string& rootName) const;

    // The manifest of every SZX file the program writes: its name, version, release
    // manifest and operating system.
    static SZXManifest ForThisProgram();

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};
