#include "platform/Environment.h"

#include <cstdlib>

namespace platform {
namespace {

class LinuxEnvironment final : public Environment {
public:
    std::optional<std::string> Variable(const std::string& name) override
    {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }
};

Environment* g_replacement = nullptr;

} // namespace

Environment& GetEnvironment()
{
    static LinuxEnvironment system;
    return g_replacement ? *g_replacement : system;
}

void SetEnvironment(Environment* replacement) { g_replacement = replacement; }

} // namespace platform
