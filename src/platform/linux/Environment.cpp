/*
 * Looks up process environment variables through an object that SetEnvironment can replace, and
 * that null brings back.
 */
#include "platform/Environment.h"

#include <cstdlib>

namespace platform {
namespace {

class LinuxEnvironment final : public Environment {
public:
    std::optional<std::string> Variable(const std::string& name) override
    {
        const char* value = std::getenv(name.c_str());
        // An unset variable gives nullopt; one set to nothing gives an empty string.
        if (!value) return std::nullopt;
        return std::string(value);
    }
};

Environment* g_environmentReplacement = nullptr;

} // namespace

Environment& GetEnvironment()
{
    static LinuxEnvironment system;
    return g_environmentReplacement ? *g_environmentReplacement : system;
}

void SetEnvironment(Environment* replacement) { g_environmentReplacement = replacement; }

} // namespace platform
