#include "snapshot/SZXManifest.h"

#include "foundation/NameTables.h"

const std::string SZXManifest::kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

void SZXManifest::Add(const std::string& key, const std::string& value) { m_pairs.emplace_back(key, value); }

std::string SZXManifest::Render(const std::string& rootName) const
{
    std::string text = kXmlDeclaration + "\n<" + rootName + ">\n";
    for (const auto& [key, value] : m_pairs) text += "  <" + key + ">" + value + "</" + key + ">\n";
    text += "</" + rootName + ">\n";
    return text;
}

SZXManifest SZXManifest::ForThisProgram()
{
    SZXManifest manifest;
    manifest.Add("Producer", kProgramName);
    manifest.Add("Version", kReleaseVersion);
    manifest.Add("ManifestVersion", kReleaseManifest);
    // The program's target system, whatever this build runs on: files must not differ
    // by the machine that wrote them.
    manifest.Add("OS", "Windows");
    return manifest;
}
